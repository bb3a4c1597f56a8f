import { describe, expect, it } from "vitest";
import { appendPage, planAfterFirstPage, scrollPaging, singlePagePaging, type ListState } from "./poolPaging";
import { rowsOf } from "./poolRows";

// A page of the service's answer: `count` items numbered from `from`.
function answer(total: number, from: number, count: number) {
  return {
    total,
    results: Array.from({ length: count }, (_, i) => ({ session: `s${from + i}`, ip: `10.0.0.${(from + i) % 256}` })),
  };
}

describe("pool paging", () => {
  it.each([
    [0, "done"],
    [100, "done"],
    [101, "whole"],
    [150, "whole"],
    [199, "whole"],
    [200, "scroll"],
    [250, "scroll"],
    [3000, "scroll"],
  ] as const)("a first answer with total %d is followed by %s", (total, plan) => {
    expect(planAfterFirstPage(total)).toBe(plan);
  });

  it("takes a pool of 150 as one page of 200 without scrolling", () => {
    const whole = answer(150, 0, 150);
    const paging = singlePagePaging(150, rowsOf(whole).length, 200);
    expect(paging).toMatchObject({ total: 150, pageSize: 200, loadedCount: 150, hasMore: false, enableScroll: false });
  });

  it("loads a pool of 250 in pages of 100 and stops at 250", () => {
    let state: ListState = { rows: rowsOf(answer(250, 0, 100)), paging: scrollPaging(250, 100) };
    expect(state.paging).toMatchObject({ hasMore: true, enableScroll: true, nextPage: 2, pageSize: 100 });

    state = appendPage(state, answer(250, 100, 100));
    expect(state.paging).toMatchObject({ loadedCount: 200, hasMore: true, nextPage: 3 });

    state = appendPage(state, answer(250, 200, 50));
    expect(state.rows).toHaveLength(250);
    expect(state.paging).toMatchObject({ loadedCount: 250, hasMore: false, nextPage: 4, enableScroll: true });
    expect(state.rows[249]?.id).toBe("s249-249");
  });

  it("keeps counting indexes from what was loaded after rows were removed", () => {
    const first = rowsOf(answer(300, 0, 100));
    const state: ListState = { rows: first.slice(5), paging: scrollPaging(300, 100) };
    const next = appendPage(state, answer(300, 100, 100));
    expect(next.rows).toHaveLength(195);
    expect(next.rows[95]?.id).toBe("s100-100");
    expect(next.paging.loadedCount).toBe(200);
  });

  it("ends on an empty page and cuts rows beyond the total", () => {
    const state: ListState = { rows: rowsOf(answer(300, 0, 100)), paging: scrollPaging(300, 100) };
    expect(appendPage(state, { total: 300, results: [] }).paging.hasMore).toBe(false);

    const cut = appendPage(state, answer(150, 100, 100));
    expect(cut.rows).toHaveLength(150);
    expect(cut.paging).toMatchObject({ total: 150, loadedCount: 150, hasMore: false, enableScroll: false });
  });

  it("takes the previous total when a page has none", () => {
    const state: ListState = { rows: rowsOf(answer(300, 0, 100)), paging: scrollPaging(300, 100) };
    const { results } = answer(0, 100, 100);
    expect(appendPage(state, { results }).paging).toMatchObject({ total: 300, hasMore: true });
  });
});
