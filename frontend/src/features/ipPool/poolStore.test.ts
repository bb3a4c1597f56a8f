import { describe, expect, it } from "vitest";
import type { IPPoolQuery } from "../../lib/bridge";
import { NO_FILTERS } from "./poolRows";
import { createListCache, createPageRequester, type Clock } from "./poolStore";
import { scrollPaging } from "./poolPaging";

// A clock that only moves when the requester sleeps or the test says so.
function fakeClock(): Clock & { advance(ms: number): void; slept: number[] } {
  let now = 1_000_000;
  const slept: number[] = [];
  return {
    slept,
    now: () => now,
    advance: (ms) => {
      now += ms;
    },
    sleep: async (ms) => {
      slept.push(ms);
      now += ms;
    },
  };
}

function deferredQuery() {
  const calls: IPPoolQuery[] = [];
  const pending: Array<(v: unknown) => void> = [];
  const query = (q: IPPoolQuery) => {
    calls.push(q);
    return new Promise<unknown>((resolve) => pending.push(resolve));
  };
  return { calls, query, settle: (i: number, v: unknown) => pending[i]?.(v) };
}

const US = { ...NO_FILTERS, country: "US" };

describe("pool page requests", () => {
  it("joins an identical pending request instead of asking again", async () => {
    const clock = fakeClock();
    const q = deferredQuery();
    const request = createPageRequester(q.query, clock);
    const a = request(US, 1, 100, true);
    const b = request(US, 1, 100, true);
    await Promise.resolve();
    expect(q.calls).toHaveLength(1);
    q.settle(0, { total: 1 });
    expect(await a).toEqual({ total: 1 });
    expect(await b).toEqual({ total: 1 });
  });

  it("asks again once the identical request has settled", async () => {
    const q = deferredQuery();
    const request = createPageRequester(q.query, fakeClock());
    const first = request(US, 1, 100, true);
    await Promise.resolve();
    q.settle(0, "first");
    await first;
    void request(US, 1, 100, true);
    await Promise.resolve();
    expect(q.calls).toHaveLength(2);
  });

  it("spaces requests for the same filters by a second unless told not to", async () => {
    const clock = fakeClock();
    const q = deferredQuery();
    const request = createPageRequester(q.query, clock);
    void request(US, 1, 100, false);
    clock.advance(300);
    void request(US, 2, 100, false);
    await Promise.resolve();
    await Promise.resolve();
    expect(clock.slept).toEqual([700]);
    expect(q.calls.map((c) => c.page)).toEqual([1, 2]);

    // The whole-list request and forced loads go at once.
    void request(US, 1, 200, true);
    await Promise.resolve();
    expect(clock.slept).toEqual([700]);
    expect(q.calls).toHaveLength(3);
  });

  it("does not space requests for other filters", async () => {
    const clock = fakeClock();
    const q = deferredQuery();
    const request = createPageRequester(q.query, clock);
    void request(US, 1, 100, false);
    void request({ ...US, country: "JP" }, 1, 100, false);
    await Promise.resolve();
    expect(clock.slept).toEqual([]);
    expect(q.calls.map((c) => c.country)).toEqual(["US", "JP"]);
  });

  it("a failed request is not joined later", async () => {
    let n = 0;
    const request = createPageRequester(async () => {
      n += 1;
      if (n === 1) throw "boom";
      return "ok";
    }, fakeClock());
    await expect(request(US, 1, 100, true)).rejects.toBe("boom");
    await expect(request(US, 1, 100, true)).resolves.toBe("ok");
  });
});

describe("pool list cache", () => {
  it("serves an entry for ten seconds", () => {
    const clock = fakeClock();
    const cache = createListCache(clock);
    cache.put("US|||", [], scrollPaging(300, 100));
    clock.advance(9_999);
    expect(cache.fresh("US|||")).toBeDefined();
    expect(cache.fresh("JP|||")).toBeUndefined();
    clock.advance(1);
    expect(cache.fresh("US|||")).toBeUndefined();
  });
});
