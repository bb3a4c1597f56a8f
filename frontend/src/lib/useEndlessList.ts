import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { wantsMore } from "./endlessScroll";

// What every endless list's paging knows; a list may keep more.
export interface EndlessPaging {
  nextPage: number;
  hasMore: boolean;
  enableScroll: boolean;
}

export interface ListPage<Row, P extends EndlessPaging> {
  rows: Row[];
  paging: P;
}

// Asks for one further page; the answer becomes a step that is applied to the
// list as it stands when the answer arrives (rows may have gone meanwhile).
export type FetchMore<Row, P extends EndlessPaging, Q> = (
  query: Q,
  page: number,
  paging: P,
) => Promise<(list: ListPage<Row, P>) => ListPage<Row, P>>;

export interface EndlessListSource<Row, P extends EndlessPaging, Q> {
  initialPaging: P;
  initialQuery: Q;
  fetchMore: FetchMore<Row, P, Q>;
  // A further page was applied (not called for a stale answer).
  moreApplied?: (query: Q, list: ListPage<Row, P>) => void;
  failed: (e: unknown) => void;
}

export interface FirstPageLoad<Row, P extends EndlessPaging> {
  // Undefined when the load found itself stale between its requests.
  fetch: (current: () => boolean) => Promise<ListPage<Row, P> | undefined>;
  applied?: (list: ListPage<Row, P>) => void;
  // True when the failure is dealt with (a retry is on its way): no error
  // is shown and the list stays loading.
  retry?: (e: unknown) => boolean;
}

// An endlessly scrolled list: the first page for a query, further pages
// while the table is scrolled down. Only the newest load applies its answer;
// nothing applies once the page has gone.
export function useEndlessList<Row, P extends EndlessPaging, Q>(
  scroller: RefObject<HTMLElement | null>,
  source: EndlessListSource<Row, P, Q>,
) {
  const [rows, setRowsState] = useState<Row[]>([]);
  const [paging, setPagingState] = useState<P>(source.initialPaging);
  const [loading, setLoadingState] = useState(false);
  const [loadingMore, setLoadingMore] = useState(false);

  // Mirrors for the asynchronous steps, which must see the latest values.
  const rowsRef = useRef(rows);
  const pagingRef = useRef(paging);
  const loadingRef = useRef(false);
  const queryRef = useRef<Q>(source.initialQuery);
  const sourceRef = useRef(source);
  sourceRef.current = source;
  const alive = useRef(true);
  const loadSeq = useRef(0);
  const requestedPage = useRef(1);
  const moreLocked = useRef(false);
  const lastScrollTop = useRef(0);

  const setRows = useCallback((next: Row[]) => {
    rowsRef.current = next;
    setRowsState(next);
  }, []);
  const setPaging = useCallback((next: P) => {
    pagingRef.current = next;
    setPagingState(next);
  }, []);
  const setLoading = useCallback((v: boolean) => {
    loadingRef.current = v;
    setLoadingState(v);
  }, []);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // A new load for the query: every answer of an earlier one is stale from
  // here on. The returned check says whether this load is still the newest.
  const begin = useCallback((query: Q) => {
    const seq = ++loadSeq.current;
    queryRef.current = query;
    return () => alive.current && seq === loadSeq.current;
  }, []);

  // A list known without asking (a cached one) replaces the shown one.
  const show = useCallback(
    (list: ListPage<Row, P>) => {
      moreLocked.current = false;
      setLoadingMore(false);
      setLoading(false);
      setRows(list.rows);
      setPaging(list.paging);
    },
    [setLoading, setPaging, setRows],
  );

  // Loads the first page of the query `begin` was given; on failure the rows
  // shown so far stay.
  const loadFirst = useCallback(
    async (current: () => boolean, load: FirstPageLoad<Row, P>): Promise<void> => {
      setLoading(true);
      setLoadingMore(false);
      moreLocked.current = false;
      requestedPage.current = 1;
      lastScrollTop.current = 0;
      scroller.current?.scrollTo?.({ top: 0 });
      setPaging(sourceRef.current.initialPaging);

      let retrying = false;
      try {
        const list = await load.fetch(current);
        if (!list || !current()) return;
        setRows(list.rows);
        setPaging(list.paging);
        load.applied?.(list);
      } catch (e) {
        if (!current()) return;
        retrying = load.retry?.(e) ?? false;
        if (!retrying) sourceRef.current.failed(e);
      } finally {
        if (!retrying && current()) setLoading(false);
      }
    },
    [scroller, setLoading, setPaging, setRows],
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
    const query = queryRef.current;
    const src = sourceRef.current;
    try {
      const step = await src.fetchMore(query, page, pg);
      if (!current()) return;
      const next = step({ rows: rowsRef.current, paging: pagingRef.current });
      setRows(next.rows);
      setPaging(next.paging);
      src.moreApplied?.(query, next);
    } catch (e) {
      if (!current()) return;
      // The same page may be asked for again.
      requestedPage.current = page - 1;
      src.failed(e);
    } finally {
      if (current()) {
        moreLocked.current = false;
        setLoadingMore(false);
      }
    }
  }, [setPaging, setRows]);

  const onScroll = useCallback(
    (el: HTMLElement) => {
      const position = { scrollTop: el.scrollTop, clientHeight: el.clientHeight, scrollHeight: el.scrollHeight };
      const more = wantsMore(position, lastScrollTop.current);
      lastScrollTop.current = el.scrollTop;
      if (more) void loadMore();
    },
    [loadMore],
  );

  return {
    rows,
    paging,
    loading,
    loadingMore,
    query: queryRef,
    rowsRef,
    setRows,
    begin,
    show,
    loadFirst,
    onScroll,
  };
}
