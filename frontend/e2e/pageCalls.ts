import type { Page } from "playwright-core";

// Calls a bound method through the page's own runtime (token and transport
// as the pages use them); a failure rejects with the program's text.
export async function callProgram<T = unknown>(page: Page, method: string, arg?: unknown): Promise<T> {
  return page.evaluate(
    async ([m, a]) => {
      const app = (window as unknown as { ostrel: { App: Record<string, (arg?: unknown) => Promise<unknown>> } }).ostrel.App;
      return a === undefined ? app[m]!() : app[m]!(a);
    },
    [method, arg] as const,
  ) as Promise<T>;
}

export interface PoolRow {
  session: string;
  ip: string;
  country_short: string;
  region: string;
  city: string;
}

export interface ForwardRecord {
  session: string;
  local_ip: string;
  local_port: number;
  exit_ip: string;
  latency_ms: number;
}

export async function poolRows(page: Page, count: number): Promise<PoolRow[]> {
  const answer = await callProgram<{ results: PoolRow[] }>(page, "QueryIPPool", { page: 1, page_size: 100 });
  return answer.results.slice(0, count);
}

// Opens a forward for a pool row the way the IP pool page does.
export function openForward(page: Page, row: PoolRow): Promise<ForwardRecord> {
  return callProgram<ForwardRecord>(page, "CreateForward", {
    session: row.session,
    exit_ip: row.ip,
    country: row.country_short,
    state: row.region,
    city: row.city,
    local_port: 0,
    source: "ip_pool",
    skip_extract: false,
  });
}

export async function listForwards(page: Page): Promise<ForwardRecord[]> {
  return (await callProgram<{ results: ForwardRecord[] }>(page, "ListForwards")).results;
}

// Goes to a page through the sidebar.
export async function openFromSidebar(page: Page, entry: string): Promise<void> {
  await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: entry, exact: true }).click();
}

// Waits until the open dialog has finished fading in and menus have gone, so
// that a screenshot shows it as the user sees it.
export async function dialogSettled(page: Page): Promise<void> {
  await page.getByRole("menu").waitFor({ state: "hidden" });
  await page.waitForFunction(() => {
    const container = document.querySelector(".MuiDialog-container");
    return container !== null && getComputedStyle(container).opacity === "1";
  });
}
