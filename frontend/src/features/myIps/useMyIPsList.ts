import type { AlertColor } from "@mui/material/Alert";
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { listForwards, queryMyIPs, type Forward } from "../../lib/bridge";
import { wantsMore } from "../../lib/endlessScroll";
import { failureMessage } from "../../lib/errors";
import { NO_FORWARDS, forwardMaps, toMyIPRow, type ForwardMaps, type MyIPRow } from "./myIpRows";

export const MY_IPS_PAGE_SIZE = 20;

export type ShowToast = (severity: AlertColor, message: string) => void;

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

interface Paging {
  nextPage: number;
  hasMore: boolean;
  enableScroll: boolean;
}

const FIRST_PAGING: Paging = { nextPage: 2, hasMore: false, enableScroll: false };

// The 24-hour list: its first page with the current forwards, further pages
// of 20 while scrolling. Only the newest first-page load applies.
export function useMyIPsList(scroller: RefObject<HTMLElement | null>, showToast: ShowToast) {
  const { t } = useTranslation();
  const [rows, setRowsState] = useState<MyIPRow[]>([]);
  const [paging, setPagingState] = useState<Paging>(FIRST_PAGING);
  const [loading, setLoadingState] = useState(false);
  const [loadingMore, setLoadingMore] = useState(false);

  const rowsRef = useRef(rows);
  const pagingRef = useRef(paging);
  const loadingRef = useRef(false);
  const queryRef = useRef<MyIPsQuery>(NO_QUERY);
  const mapsRef = useRef<ForwardMaps>(NO_FORWARDS);
  const loadSeq = useRef(0);
  const requestedPage = useRef(1);
  const moreLocked = useRef(false);
  const lastScrollTop = useRef(0);
  const alive = useRef(true);

  const setRows = (next: MyIPRow[]) => {
    rowsRef.current = next;
    setRowsState(next);
  };
  const setPaging = (next: Paging) => {
    pagingRef.current = next;
    setPagingState(next);
  };
  const setLoading = (v: boolean) => {
    loadingRef.current = v;
    setLoadingState(v);
  };

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const fetchFailed = useCallback(
    (e: unknown) => {
      const msg = failureMessage(e);
      showToast("error", msg ? `${t("myIps.fetchFailed")}: ${msg}` : t("myIps.fetchFailed"));
    },
    [showToast, t],
  );

  const load = useCallback(
    async (query: MyIPsQuery = queryRef.current): Promise<void> => {
      const seq = ++loadSeq.current;
      const current = () => alive.current && seq === loadSeq.current;
      queryRef.current = query;
      setLoading(true);
      setLoadingMore(false);
      moreLocked.current = false;
      requestedPage.current = 1;
      lastScrollTop.current = 0;
      scroller.current?.scrollTo?.({ top: 0 });
      setPaging(FIRST_PAGING);
      try {
        const [forwards, page] = await Promise.all([
          listForwards().catch((): Forward[] => []),
          queryMyIPs({ ...query, page: 1, pageSize: MY_IPS_PAGE_SIZE }),
        ]);
        if (!current()) return;
        const maps = forwardMaps(forwards);
        mapsRef.current = maps;
        const hasMore = page.results.length >= MY_IPS_PAGE_SIZE;
        setRows(page.results.map((v, i) => toMyIPRow(v, i, maps)));
        setPaging({ nextPage: 2, hasMore, enableScroll: hasMore });
      } catch (e) {
        // The rows shown so far stay.
        if (current()) fetchFailed(e);
      } finally {
        if (current()) setLoading(false);
      }
    },
    [fetchFailed, scroller],
  );

  const loadMore = useCallback(async (): Promise<void> => {
    const pg = pagingRef.current;
    if (loadingRef.current || moreLocked.current || !pg.enableScroll || !pg.hasMore) return;
    const page = pg.nextPage;
    if (page <= requestedPage.current) return;
    requestedPage.current = page;
    moreLocked.current = true;
    setLoadingMore(true);
    const seq = loadSeq.current;
    const current = () => alive.current && seq === loadSeq.current;
    try {
      const answer = await queryMyIPs({ ...queryRef.current, page, pageSize: MY_IPS_PAGE_SIZE });
      if (!current()) return;
      if (answer.results.length === 0) {
        setPaging({ ...pagingRef.current, hasMore: false });
        return;
      }
      const offset = rowsRef.current.length;
      const added = answer.results.map((v, i) => toMyIPRow(v, offset + i, mapsRef.current));
      setRows([...rowsRef.current, ...added]);
      setPaging({ ...pagingRef.current, nextPage: page + 1, hasMore: answer.results.length >= MY_IPS_PAGE_SIZE });
    } catch (e) {
      if (!current()) return;
      requestedPage.current = page - 1;
      fetchFailed(e);
    } finally {
      if (current()) {
        moreLocked.current = false;
        setLoadingMore(false);
      }
    }
  }, [fetchFailed]);

  const onScroll = useCallback(
    (el: HTMLElement) => {
      const position = { scrollTop: el.scrollTop, clientHeight: el.clientHeight, scrollHeight: el.scrollHeight };
      const more = wantsMore(position, lastScrollTop.current);
      lastScrollTop.current = el.scrollTop;
      if (more) void loadMore();
    },
    [loadMore],
  );

  return { rows, paging, loading, loadingMore, query: queryRef, load, onScroll };
}
