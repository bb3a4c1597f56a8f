import { useCallback, useRef, type RefObject } from "react";
import type { ShowToast } from "../../components/Toast";
import { listForwards, queryMyIPs, type Forward } from "../../lib/bridge";
import { useEndlessList, type EndlessPaging } from "../../lib/useEndlessList";
import { useFailureToast } from "../../lib/useFailureToast";
import { NO_FORWARDS, forwardMaps, toMyIPRow, type ForwardMaps, type MyIPRow } from "./myIpRows";

export const MY_IPS_PAGE_SIZE = 20;


// The query in force: it changes only on search, reset and entry.
export interface MyIPsQuery {
  showIp: string;
  countryShort: string;
  // Absent: online and offline alike.
  isOnline?: boolean;
}

export const NO_QUERY: MyIPsQuery = { showIp: "", countryShort: "" };

export type StatusFilter = "all" | "online" | "offline";

export function queryFromInputs(status: StatusFilter, exitIp: string, countryShort: string): MyIPsQuery {
  const q: MyIPsQuery = { showIp: exitIp.trim(), countryShort };
  if (status !== "all") q.isOnline = status === "online";
  return q;
}

const FIRST_PAGING: EndlessPaging = { nextPage: 2, hasMore: false, enableScroll: false };

// The 24-hour list: its first page with the current forwards, further pages
// of 20 while scrolling.
export function useMyIPsList(scroller: RefObject<HTMLElement | null>, showToast: ShowToast) {
  const mapsRef = useRef<ForwardMaps>(NO_FORWARDS);

  const fetchFailed = useFailureToast(showToast, "myIps.fetchFailed");

  const list = useEndlessList<MyIPRow, EndlessPaging, MyIPsQuery>(scroller, {
    initialPaging: FIRST_PAGING,
    initialQuery: NO_QUERY,
    fetchMore: async (query, page) => {
      const answer = await queryMyIPs({ ...query, page, pageSize: MY_IPS_PAGE_SIZE });
      return ({ rows, paging }) => {
        if (answer.results.length === 0) return { rows, paging: { ...paging, hasMore: false } };
        const offset = rows.length;
        const added = answer.results.map((v, i) => toMyIPRow(v, offset + i, mapsRef.current));
        return {
          rows: [...rows, ...added],
          paging: { ...paging, nextPage: page + 1, hasMore: answer.results.length >= MY_IPS_PAGE_SIZE },
        };
      };
    },
    failed: fetchFailed,
  });
  const { begin, loadFirst, query: queryRef } = list;

  const load = useCallback(
    async (query: MyIPsQuery = queryRef.current): Promise<void> => {
      let maps = NO_FORWARDS;
      await loadFirst(begin(query), {
        fetch: async () => {
          const [forwards, page] = await Promise.all([
            listForwards().catch((): Forward[] => []),
            queryMyIPs({ ...query, page: 1, pageSize: MY_IPS_PAGE_SIZE }),
          ]);
          maps = forwardMaps(forwards);
          const hasMore = page.results.length >= MY_IPS_PAGE_SIZE;
          return {
            rows: page.results.map((v, i) => toMyIPRow(v, i, maps)),
            paging: { nextPage: 2, hasMore, enableScroll: hasMore },
          };
        },
        applied: () => {
          mapsRef.current = maps;
        },
      });
    },
    [begin, loadFirst, queryRef],
  );

  return {
    rows: list.rows,
    paging: list.paging,
    loading: list.loading,
    loadingMore: list.loadingMore,
    query: queryRef,
    load,
    onScroll: list.onScroll,
  };
}
