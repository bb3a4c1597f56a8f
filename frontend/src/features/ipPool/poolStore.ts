import { queryIPPool, type IPPoolQuery } from "../../lib/bridge";
import type { Paging } from "./poolPaging";
import { queryKey, type PoolFilters, type PoolRow } from "./poolRows";

// What lives beside the page for as long as the UI runs, shared by every
// visit: the last lists (so coming back is immediate), the pending requests
// (identical ones share one call) and when each filter set was last asked
// (so the service is not asked about the same filters more than once a
// second).

export const LIST_CACHE_MS = 10_000;
export const REQUEST_SPACING_MS = 1_000;

export interface Clock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

export const realClock: Clock = {
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

export interface PageRequester {
  (filters: PoolFilters, page: number, pageSize: number, skipSpacing: boolean): Promise<unknown>;
  // Forgets the request times (a fresh start of the UI).
  reset(): void;
}

export function createPageRequester(
  query: (q: IPPoolQuery) => Promise<unknown>,
  clock: Clock = realClock,
): PageRequester {
  const pending = new Map<string, Promise<unknown>>();
  const lastStart = new Map<string, number>();
  const request = async (filters: PoolFilters, page: number, pageSize: number, skipSpacing: boolean) => {
    const key = queryKey(filters);
    if (!skipSpacing) {
      const last = lastStart.get(key);
      const wait = last === undefined ? 0 : REQUEST_SPACING_MS - (clock.now() - last);
      if (wait > 0) await clock.sleep(wait);
    }
    const id = `${key}|${page}|${pageSize}`;
    const joined = pending.get(id);
    if (joined) return joined;
    lastStart.set(key, clock.now());
    const call = query({ ...filters, page, pageSize });
    pending.set(id, call);
    const forget = () => {
      if (pending.get(id) === call) pending.delete(id);
    };
    call.then(forget, forget);
    return call;
  };
  return Object.assign(request, { reset: () => lastStart.clear() });
}

export interface CachedList {
  rows: PoolRow[];
  paging?: Paging;
  at: number;
}

export function createListCache(clock: Pick<Clock, "now"> = realClock) {
  const entries = new Map<string, CachedList>();
  return {
    // An entry young enough for a load that is not forced.
    fresh(key: string): CachedList | undefined {
      const e = entries.get(key);
      return e && clock.now() - e.at < LIST_CACHE_MS ? e : undefined;
    },
    put(key: string, rows: PoolRow[], paging: Paging): void {
      entries.set(key, { rows, paging, at: clock.now() });
    },
    clear(): void {
      entries.clear();
    },
  };
}

export const requestPoolPage = createPageRequester((q) => queryIPPool(q));
export const poolListCache = createListCache();
