import { useCallback, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import type { ShowToast } from "../../components/Toast";
import { failureMessage } from "../../lib/errors";
import { useEndlessList } from "../../lib/useEndlessList";
import { useFailureToast } from "../../lib/useFailureToast";
import {
  INITIAL_PAGING,
  PAGE_SIZE,
  SINGLE_PAGE_SIZE,
  appendPage,
  pagingFromRows,
  planAfterFirstPage,
  scrollPaging,
  singlePagePaging,
  type Paging,
} from "./poolPaging";
import { NO_FILTERS, normaliseFilters, queryKey, rowsOf, totalOf, type PoolFilters, type PoolRow } from "./poolRows";
import { poolListCache, requestPoolPage } from "./poolStore";


export interface LoadOptions {
  refreshToast?: boolean;
  force?: boolean;
  retries?: number;
}

const BRIDGE_RETRIES = 8;
const BRIDGE_RETRY_STEP_MS = 250;

// The pool list: first page and the paging rules, further pages while the
// table is scrolled, the selection and the removal of used rows.
export function usePoolList(scroller: RefObject<HTMLElement | null>, showToast: ShowToast) {
  const { t } = useTranslation();
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());

  const fetchFailed = useFailureToast(showToast, "ipPool.fetchFailed");

  const list = useEndlessList<PoolRow, Paging, PoolFilters>(scroller, {
    initialPaging: INITIAL_PAGING,
    initialQuery: NO_FILTERS,
    fetchMore: async (f, page, pg) => {
      const answer = await requestPoolPage(f, page, pg.pageSize, false);
      return (current) => appendPage(current, answer);
    },
    moreApplied: (f, next) => poolListCache.put(queryKey(f), next.rows, next.paging),
    failed: fetchFailed,
  });
  const { begin, show, loadFirst, rowsRef, setRows } = list;

  const load = useCallback(
    async (filters: Partial<PoolFilters>, options: LoadOptions = {}): Promise<void> => {
      const retries = options.retries ?? 0;
      const f = normaliseFilters(filters);
      const current = begin(f);
      const key = queryKey(f);

      if (!options.force) {
        const hit = poolListCache.fresh(key);
        if (hit) {
          show({ rows: hit.rows, paging: hit.paging ?? pagingFromRows(hit.rows.length) });
          setSelected(new Set());
          return;
        }
      }

      await loadFirst(current, {
        fetch: async (current) => {
          const first = await requestPoolPage(f, 1, PAGE_SIZE, Boolean(options.force));
          if (!current()) return undefined;
          const firstTotal = totalOf(first) ?? 0;
          const plan = planAfterFirstPage(firstTotal);
          const rows = rowsOf(first);
          if (plan === "scroll") return { rows, paging: scrollPaging(firstTotal, rows.length) };
          if (plan === "done") return { rows, paging: singlePagePaging(firstTotal, rows.length) };
          const whole = await requestPoolPage(f, 1, SINGLE_PAGE_SIZE, true);
          if (!current()) return undefined;
          const all = rowsOf(whole);
          return { rows: all, paging: singlePagePaging(totalOf(whole) ?? firstTotal, all.length, SINGLE_PAGE_SIZE) };
        },
        applied: (next) => {
          poolListCache.put(key, next.rows, next.paging);
          setSelected(new Set());
          if (options.refreshToast) showToast("success", t("ipPool.refreshSuccess"));
        },
        // On entry the bridge may still be on its way; try again a few times.
        retry: (e) => {
          if (!failureMessage(e).includes("backend bridge unavailable") || retries >= BRIDGE_RETRIES) return false;
          setTimeout(() => {
            if (current()) void load(f, { ...options, retries: retries + 1 });
          }, BRIDGE_RETRY_STEP_MS * (retries + 1));
          return true;
        },
      });
    },
    [begin, loadFirst, show, showToast, t],
  );

  // Used rows leave the list and the selection; the cache keeps them until
  // it is next written.
  const removeRows = useCallback(
    (keep: (r: PoolRow) => boolean) => {
      const gone = rowsRef.current.filter((r) => !keep(r));
      if (gone.length === 0) return;
      setRows(rowsRef.current.filter(keep));
      setSelected((prev) => {
        const next = new Set(prev);
        for (const r of gone) next.delete(r.id);
        return next;
      });
    },
    [rowsRef, setRows],
  );

  const toggleRow = useCallback((id: string) => {
    setSelected((prev) => {
      const next = new Set(prev);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  }, []);

  const toggleAll = useCallback(() => {
    setSelected((prev) => {
      const all = rowsRef.current;
      return all.length > 0 && all.every((r) => prev.has(r.id)) ? new Set() : new Set(all.map((r) => r.id));
    });
  }, [rowsRef]);

  return {
    rows: list.rows,
    paging: list.paging,
    loading: list.loading,
    loadingMore: list.loadingMore,
    selected,
    filters: list.query,
    load,
    onScroll: list.onScroll,
    removeRows,
    toggleRow,
    toggleAll,
  };
}
