import { rowsOf, totalOf, type PoolRow } from "./poolRows";

// How far the pool list has been loaded and whether scrolling loads more.
export interface Paging {
  total: number;
  pageSize: number;
  loadedCount: number;
  nextPage: number;
  hasMore: boolean;
  enableScroll: boolean;
}

export const PAGE_SIZE = 100;
// A pool of 101 to 199 entries comes in one page of this size instead.
export const SINGLE_PAGE_SIZE = 200;

export const INITIAL_PAGING: Paging = {
  total: 0,
  pageSize: PAGE_SIZE,
  loadedCount: 0,
  nextPage: 2,
  hasMore: false,
  enableScroll: false,
};

// What follows a first page of 100: "whole" asks page 1 again with 200
// rows, "scroll" loads further pages of 100 while scrolling, "done" needs
// nothing more.
export type FirstPagePlan = "whole" | "scroll" | "done";

export function planAfterFirstPage(total: number): FirstPagePlan {
  if (total > PAGE_SIZE && total < SINGLE_PAGE_SIZE) return "whole";
  if (total >= SINGLE_PAGE_SIZE) return "scroll";
  return "done";
}

// Paging of a list that arrived in one answer.
export function singlePagePaging(total: number, rowCount: number, pageSize: number = PAGE_SIZE): Paging {
  return { total, pageSize, loadedCount: rowCount, nextPage: 2, hasMore: false, enableScroll: false };
}

export function scrollPaging(total: number, rowCount: number): Paging {
  return {
    total,
    pageSize: PAGE_SIZE,
    loadedCount: rowCount,
    nextPage: 2,
    hasMore: rowCount < total,
    enableScroll: true,
  };
}

// A cached list without its paging record: taken as complete.
export function pagingFromRows(rowCount: number): Paging {
  return singlePagePaging(rowCount, rowCount);
}

export interface ListState {
  rows: PoolRow[];
  paging: Paging;
}

// A further page appended to the list. Rows removed since (forwarded ones)
// do not shift the indexes: new rows count on from what was loaded.
export function appendPage(current: ListState, answer: unknown): ListState {
  const { rows, paging } = current;
  const offset = paging.loadedCount || rows.length;
  const added = rowsOf(answer, offset);
  if (added.length === 0) return { rows, paging: { ...paging, hasMore: false } };
  const total = totalOf(answer) ?? (paging.total || offset + added.length);
  const loadedCount = Math.min(total, offset + added.length);
  return {
    rows: [...rows, ...added].slice(0, total),
    paging: {
      ...paging,
      total,
      loadedCount,
      hasMore: loadedCount < total,
      nextPage: paging.nextPage + 1,
      enableScroll: total >= SINGLE_PAGE_SIZE,
    },
  };
}
