import { act, renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { useEndlessList, type EndlessPaging, type ListPage } from "./useEndlessList";

type List = ListPage<string, EndlessPaging>;

const FIRST: EndlessPaging = { nextPage: 2, hasMore: false, enableScroll: false };
const SCROLLING: EndlessPaging = { nextPage: 2, hasMore: true, enableScroll: true };

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A scrolled element at the bottom of its content, each call further down.
function scrolledDown() {
  let top = 0;
  return () => {
    top += 100;
    return { scrollTop: top, clientHeight: 400, scrollHeight: top + 400 } as unknown as HTMLElement;
  };
}

function setup() {
  const failed = vi.fn();
  const more: Array<{ page: number; reply: ReturnType<typeof deferred<string[]>> }> = [];
  const scroller = { current: null };
  const hook = renderHook(() =>
    useEndlessList<string, EndlessPaging, string>(scroller, {
      initialPaging: FIRST,
      initialQuery: "",
      fetchMore: async (_q, page) => {
        const reply = deferred<string[]>();
        more.push({ page, reply });
        const added = await reply.promise;
        return (list) => ({ rows: [...list.rows, ...added], paging: { ...list.paging, nextPage: page + 1 } });
      },
      failed,
    }),
  );
  const loadFirst = (query: string, fetch: () => Promise<List | undefined>, retry?: (e: unknown) => boolean) => {
    const { begin, loadFirst } = hook.result.current;
    return loadFirst(begin(query), { fetch, retry });
  };
  // The reply to the i-th further page asked for.
  const reply = (i: number) => {
    const asked = more[i];
    if (!asked) throw new Error(`page request ${i} was not made`);
    return asked.reply;
  };
  return { hook, failed, more, reply, loadFirst };
}

describe("endless list", () => {
  it("applies only the newest first-page load", async () => {
    const { hook, loadFirst } = setup();
    const older = deferred<List>();
    const newer = deferred<List>();
    let a!: Promise<void>;
    let b!: Promise<void>;
    act(() => {
      a = loadFirst("a", () => older.promise);
      b = loadFirst("b", () => newer.promise);
    });
    await act(async () => {
      newer.resolve({ rows: ["b1"], paging: FIRST });
      await b;
      older.resolve({ rows: ["a1"], paging: FIRST });
      await a;
    });
    expect(hook.result.current.rows).toEqual(["b1"]);
    expect(hook.result.current.query.current).toBe("b");
    expect(hook.result.current.loading).toBe(false);
  });

  it("asks for each further page once, only while scrolling down, and drops it after a new load", async () => {
    const { hook, more, reply, loadFirst } = setup();
    await act(() => loadFirst("q", async () => ({ rows: ["r1"], paging: SCROLLING })));
    const down = scrolledDown();
    act(() => {
      hook.result.current.onScroll(down());
      hook.result.current.onScroll(down());
    });
    expect(more.map((m) => m.page)).toEqual([2]);
    expect(hook.result.current.loadingMore).toBe(true);

    // Scrolling up asks for nothing.
    act(() => hook.result.current.onScroll({ scrollTop: 0, clientHeight: 400, scrollHeight: 400 } as unknown as HTMLElement));
    await act(async () => reply(0).resolve(["r2"]));
    expect(hook.result.current.rows).toEqual(["r1", "r2"]);
    expect(hook.result.current.loadingMore).toBe(false);

    act(() => hook.result.current.onScroll(down()));
    expect(more.map((m) => m.page)).toEqual([2, 3]);
    await act(() => loadFirst("other", async () => ({ rows: ["o1"], paging: FIRST })));
    await act(async () => reply(1).resolve(["r3"]));
    expect(hook.result.current.rows).toEqual(["o1"]);
  });

  it("reports a failed further page and asks for it again on the next scroll", async () => {
    const { hook, failed, more, reply, loadFirst } = setup();
    await act(() => loadFirst("q", async () => ({ rows: ["r1"], paging: SCROLLING })));
    const down = scrolledDown();
    act(() => hook.result.current.onScroll(down()));
    await act(async () => reply(0).reject(new Error("boom")));
    expect(failed).toHaveBeenCalledTimes(1);
    expect(hook.result.current.rows).toEqual(["r1"]);
    act(() => hook.result.current.onScroll(down()));
    expect(more.map((m) => m.page)).toEqual([2, 2]);
  });

  it("keeps the rows on a failed first page, and stays loading without an error while a retry is on its way", async () => {
    const { hook, failed, loadFirst } = setup();
    await act(() => loadFirst("q", async () => ({ rows: ["r1"], paging: FIRST })));
    const boom = () => Promise.reject(new Error("boom"));

    await act(() => loadFirst("q", boom));
    expect(failed).toHaveBeenCalledTimes(1);
    expect(hook.result.current.rows).toEqual(["r1"]);
    expect(hook.result.current.loading).toBe(false);

    await act(() => loadFirst("q", boom, () => true));
    expect(failed).toHaveBeenCalledTimes(1);
    expect(hook.result.current.loading).toBe(true);
  });

  it("applies nothing once unmounted", async () => {
    const { hook, failed, loadFirst } = setup();
    const reply = deferred<List>();
    let done!: Promise<void>;
    act(() => {
      done = loadFirst("q", () => reply.promise);
    });
    hook.unmount();
    reply.reject(new Error("late"));
    await done;
    expect(failed).not.toHaveBeenCalled();
  });
});
