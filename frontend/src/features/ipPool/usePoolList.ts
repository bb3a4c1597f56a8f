import type { AlertColor } from "@mui/material/Alert";
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { wantsMore } from "../../lib/endlessScroll";
import { failureMessage } from "../../lib/errors";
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

export type ShowToast = (severity: AlertColor, message: string) => void;

export interface LoadOptions {
  refreshToast?: boolean;
  force?: boolean;
  retries?: number;
}

const BRIDGE_RETRIES = 8;
const BRIDGE_RETRY_STEP_MS = 250;

// The pool list: first page and the paging rules, further pages while the
// table is scrolled, the selection and the removal of used rows. Only the
// newest load applies its answer.
export function usePoolList(scroller: RefObject<HTMLElement | null>, showToast: ShowToast) {
  const { t } = useTranslation();
  const [rows, setRowsState] = useState<PoolRow[]>([]);
  const [paging, setPagingState] = useState<Paging>(INITIAL_PAGING);
  const [loading, setLoadingState] = useState(false);
  const [loadingMore, setLoadingMore] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set());

  // Mirrors for the asynchronous steps, which must see the latest values.
  const rowsRef = useRef(rows);
  const pagingRef = useRef(paging);
  const loadingRef = useRef(false);
  const alive = useRef(true);
  const loadSeq = useRef(0);
  const filtersRef = useRef<PoolFilters>(NO_FILTERS);
  const requestedPage = useRef(1);
  const moreLocked = useRef(false);
  const lastScrollTop = useRef(0);

  const setRows = (next: PoolRow[]) => {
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
      showToast("error", msg ? `${t("ipPool.fetchFailed")}: ${msg}` : t("ipPool.fetchFailed"));
    },
    [showToast, t],
  );

  const load = useCallback(
    async (filters: Partial<PoolFilters>, options: LoadOptions = {}): Promise<void> => {
      const seq = ++loadSeq.current;
      const retries = options.retries ?? 0;
      const f = normaliseFilters(filters);
      filtersRef.current = f;
      const key = queryKey(f);
      const current = () => alive.current && seq === loadSeq.current;

      if (!options.force) {
        const hit = poolListCache.fresh(key);
        if (hit) {
          moreLocked.current = false;
          setLoadingMore(false);
          setLoading(false);
          setRows(hit.rows);
          setPaging(hit.paging ?? pagingFromRows(hit.rows.length));
          setSelected(new Set());
          return;
        }
      }

      setLoading(true);
      setLoadingMore(false);
      moreLocked.current = false;
      requestedPage.current = 1;
      lastScrollTop.current = 0;
      scroller.current?.scrollTo?.({ top: 0 });
      setPaging(INITIAL_PAGING);

      let retrying = false;
      try {
        const first = await requestPoolPage(f, 1, PAGE_SIZE, Boolean(options.force));
        if (!current()) return;
        const firstTotal = totalOf(first) ?? 0;
        let list = rowsOf(first);
        let next: Paging;
        const plan = planAfterFirstPage(firstTotal);
        if (plan === "whole") {
          const whole = await requestPoolPage(f, 1, SINGLE_PAGE_SIZE, true);
          if (!current()) return;
          list = rowsOf(whole);
          next = singlePagePaging(totalOf(whole) ?? firstTotal, list.length, SINGLE_PAGE_SIZE);
        } else if (plan === "scroll") {
          next = scrollPaging(firstTotal, list.length);
        } else {
          next = singlePagePaging(firstTotal, list.length);
        }
        setRows(list);
        setPaging(next);
        poolListCache.put(key, list, next);
        setSelected(new Set());
        if (options.refreshToast) showToast("success", t("ipPool.refreshSuccess"));
      } catch (e) {
        // On entry the bridge may still be on its way; try again a few times.
        if (failureMessage(e).includes("backend bridge unavailable") && retries < BRIDGE_RETRIES) {
          retrying = true;
          setTimeout(() => {
            if (current()) void load(f, { ...options, retries: retries + 1 });
          }, BRIDGE_RETRY_STEP_MS * (retries + 1));
          return;
        }
        if (current()) fetchFailed(e);
      } finally {
        if (!retrying && current()) setLoading(false);
      }
    },
    [fetchFailed, scroller, showToast, t],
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
    const f = filtersRef.current;
    try {
      const answer = await requestPoolPage(f, page, pg.pageSize, false);
      if (!current()) return;
      const next = appendPage({ rows: rowsRef.current, paging: pagingRef.current }, answer);
      setRows(next.rows);
      setPaging(next.paging);
      poolListCache.put(queryKey(f), next.rows, next.paging);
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

  // Used rows leave the list and the selection; the cache keeps them until
  // it is next written.
  const removeRows = useCallback((keep: (r: PoolRow) => boolean) => {
    const gone = rowsRef.current.filter((r) => !keep(r));
    if (gone.length === 0) return;
    setRows(rowsRef.current.filter(keep));
    setSelected((prev) => {
      const next = new Set(prev);
      for (const r of gone) next.delete(r.id);
      return next;
    });
  }, []);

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
  }, []);

  return {
    rows,
    paging,
    loading,
    loadingMore,
    selected,
    filters: filtersRef,
    load,
    onScroll,
    removeRows,
    toggleRow,
    toggleAll,
  };
}
