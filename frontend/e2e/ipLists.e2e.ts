import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import { Stack } from "./harness/stack";

// A bound method called through the page's own runtime (its token and
// transport); a failure rejects with the program's text.
function callProgram<T = unknown>(page: Page, method: string, arg?: unknown): Promise<T> {
  return page.evaluate(
    async ([m, a]) => {
      const app = (window as unknown as { ostrel: { App: Record<string, (arg?: unknown) => Promise<unknown>> } }).ostrel.App;
      return a === undefined ? app[m]!() : app[m]!(a);
    },
    [method, arg] as const,
  ) as Promise<T>;
}

interface Forward {
  session: string;
  local_ip: string;
  local_port: number;
  exit_ip: string;
  upstream_ok: boolean;
  latency_ms: number;
}

interface Detected {
  start_port: number;
  end_port: number;
  available_ports: number[];
}

// The pool page and the 24-hour list in one story against the stand-in
// service: browse, filter, scroll, forward one row at a time and in batches,
// then find the forwards again in the 24-hour list.
describe("IP pool and 24-hour list in a browser", () => {
  let s: Stack;
  // A port range of this run's own, apart from other programs on the machine.
  const startPort = 20000 + Math.floor(Math.random() * 400) * 100;

  beforeAll(async () => {
    // 450 entries: five pages of 100 when scrolling through everything.
    s = await Stack.start("ip-lists", { simArgs: ["--pool-size", "450"], language: "en" });
    await s.signIn();
    await s.page.getByRole("heading", { name: "Home", exact: true }).waitFor();
    await callProgram(s.page, "SaveSettings", { start_port: startPort, port_count: 50 });
  });
  afterAll(async () => {
    await s?.stop();
  });

  const p = () => s.page;
  const nav = (name: string) => p().getByRole("navigation", { name: "Main" }).getByRole("button", { name });
  const rows = () => p().getByTestId("pool-row");
  const subtitle = () => p().getByTestId("pool-subtitle").textContent();
  const toast = (text: string) => p().getByRole("alert").filter({ hasText: text });
  const forwards = async () => (await callProgram<{ results: Forward[] }>(p(), "ListForwards")).results;
  const sessionOf = (rowId: string) => rowId.slice(0, rowId.lastIndexOf("-"));
  const rowById = (id: string) => p().locator(`[data-testid="pool-row"][data-row-id="${id}"]`);

  // The texts of one column over all rows shown.
  const column = (table: Locator, index: number) =>
    table.locator("tbody tr[data-row-id]").evaluateAll((trs, i) => trs.map((tr) => tr.children[i]?.textContent ?? ""), index);

  async function pick(label: string, option: RegExp | string): Promise<string> {
    await p().getByLabel(label, { exact: true }).click();
    const choice = p().getByRole("option").filter({ hasText: option }).first();
    await choice.waitFor();
    const text = (await choice.textContent()) ?? "";
    await choice.click();
    return text;
  }

  it("shows the first page of the pool and scrolls to the end of it", async () => {
    await nav("IP Pool").click();
    await p().getByRole("heading", { name: "IP Pool", exact: true }).waitFor();
    await expect.poll(subtitle).toBe("Browse and forward proxy IPs • 100 IPs");
    // Only the first three parts of an address are shown.
    expect(await p().getByTestId("pool-exit-ip").first().textContent()).toMatch(/^\d+\.\d+\.\d+\.\*\*\*$/);
    await s.screenshot("ip-pool-en");

    const table = p().getByTestId("pool-table");
    const end = p().getByTestId("pool-list-end");
    for (let i = 0; i < 10 && (await end.textContent()) !== "No more data"; i++) {
      const before = await subtitle();
      await table.evaluate((el) => el.scrollTo(0, el.scrollHeight));
      await expect.poll(async () => (await subtitle()) !== before || (await end.textContent()) === "No more data").toBe(true);
    }
    expect(await end.textContent()).toBe("No more data");
    // Long lists render only the rows in view: at the bottom, the last one.
    await table.evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await expect.poll(() => rows().last().getAttribute("data-row-id")).toMatch(/-449$/);
    expect(await subtitle()).toBe("Browse and forward proxy IPs • 450 IPs");
  });

  it("filters by country, then state, then city", async () => {
    const country = await pick("Filter Country", "Japan");
    expect(country).toContain("JP");
    const state = await pick("Filter State", /./);
    const city = await pick("Filter City", /./);
    await p().getByRole("button", { name: "Search", exact: true }).click();
    const table = p().getByTestId("pool-table");
    await expect.poll(async () => [...new Set(await column(table, 2))]).toEqual(["JP"]);
    expect([...new Set(await column(table, 3))]).toEqual([state]);
    expect([...new Set(await column(table, 4))]).toEqual([city]);
    // Filtered lists this short come in one answer, without scrolling.
    expect(await p().getByTestId("pool-list-end").count()).toBe(0);

    await p().getByRole("button", { name: "Reset", exact: true }).click();
    await expect.poll(subtitle).toBe("Browse and forward proxy IPs • 100 IPs");
  });

  it("forwards a row to a chosen port from the context menu; the row leaves the list", async () => {
    const row = rows().nth(2);
    const id = (await row.getAttribute("data-row-id"))!;
    await row.click({ button: "right" });
    await p().getByRole("menuitem", { name: "Forward Port" }).hover();
    const menu = p().getByTestId("pool-ports-menu");
    await expect.poll(() => menu.getByRole("button").count()).toBeGreaterThan(1);
    // Not the first port: the one chosen is the one used.
    const port = Number(await menu.getByRole("button").nth(1).textContent());
    await menu.getByRole("button").nth(1).click();
    await toast(`Forwarding to port ${port}`).waitFor();
    await expect.poll(() => rowById(id).count()).toBe(0);
    expect(await subtitle()).toBe("Browse and forward proxy IPs • 99 IPs");
    expect((await forwards()).map((f) => [f.session, f.local_port])).toEqual([[sessionOf(id), port]]);
  });

  it("forwards from the details dialog to the suggested port", async () => {
    const row = rows().first();
    const id = (await row.getAttribute("data-row-id"))!;
    await row.locator("td").nth(1).click();
    const dialog = p().getByTestId("pool-details-dialog");
    const free = await callProgram<Detected>(p(), "DetectForwardPorts");
    const smallest = Math.min(...free.available_ports);
    await expect.poll(() => dialog.getByRole("textbox", { name: "Port" }).inputValue()).toBe(String(smallest));
    await dialog.getByRole("button", { name: "Forward", exact: true }).click();
    await toast(`Forwarding to port ${smallest}`).waitFor();
    await expect.poll(() => dialog.count()).toBe(0);
    await expect.poll(() => rowById(id).count()).toBe(0);
    expect((await forwards()).find((f) => f.local_port === smallest)?.session).toBe(sessionOf(id));
  });

  it("batch-forwards five selected rows and logs each port", async () => {
    const ids: string[] = [];
    for (let i = 0; i < 5; i++) {
      const row = rows().nth(i);
      ids.push((await row.getAttribute("data-row-id"))!);
      await row.getByRole("checkbox").check();
    }
    await p().getByRole("button", { name: "Batch Forward Selected (5)" }).click();
    const dialog = p().getByTestId("batch-dialog");
    expect(await dialog.getByRole("textbox", { name: "Selected IPs" }).inputValue()).toBe("5");
    await dialog.getByRole("button", { name: "Start Batch Forwarding" }).click();
    await expect.poll(() => dialog.getByTestId("batch-status").textContent(), { timeout: 60_000 }).toBe("Finished: success 5, failed 0");
    expect(await dialog.getByTestId("batch-percent").textContent()).toBe("100%");
    const log = (await dialog.getByTestId("batch-log").innerText()).split("\n");
    expect(log.slice(0, 5)).toEqual([
      "Preparing batch forwarding: total 5",
      `Checking port range: ${startPort}-${startPort + 49}`,
      "Available ports: 48, required: 5",
      "Extracting selected sessions...",
      "Extraction done: success 5, failed 0",
    ]);
    const created = await forwards();
    expect(created).toHaveLength(7);
    const batchPorts = created.filter((f) => ids.map(sessionOf).includes(f.session)).map((f) => `Port ${f.local_port}: started successfully`);
    expect(log.filter((l) => l.endsWith(": started successfully")).sort()).toEqual(batchPorts.sort());
    expect(log[log.length - 1]).toBe("Batch finished: success 5, failed 0");
    await toast("Batch forwarding finished: success 5, failed 0").waitFor();
    await s.screenshot("ip-pool-batch-en");

    await dialog.getByRole("button", { name: "Close", exact: true }).click();
    for (const id of ids) expect(await rowById(id).count()).toBe(0);
    expect(await p().getByRole("button", { name: /^Batch Forward Selected/ }).count()).toBe(0);
  });

  it("refuses a batch when fewer ports are free than targets", async () => {
    // Seven forwards are open: a range of ten leaves three ports.
    await callProgram(p(), "SaveSettings", { start_port: startPort, port_count: 10 });
    expect((await callProgram<Detected>(p(), "DetectForwardPorts")).available_ports).toHaveLength(3);
    for (let i = 0; i < 5; i++) await rows().nth(i).getByRole("checkbox").check();
    await p().getByRole("button", { name: "Batch Forward Selected (5)" }).click();
    const dialog = p().getByTestId("batch-dialog");
    await dialog.getByRole("button", { name: "Start Batch Forwarding" }).click();
    await expect.poll(() => dialog.getByTestId("batch-status").textContent()).toBe("Terminated due to insufficient ports");
    expect((await dialog.getByTestId("batch-log").innerText()).split("\n")).toEqual([
      "Preparing batch forwarding: total 5",
      `Checking port range: ${startPort}-${startPort + 9}`,
      "Available ports: 3, required: 5",
      "Insufficient available ports, task terminated",
    ]);
    await toast("Insufficient available ports (available: 3, need: 5)").waitFor();
    expect(await forwards()).toHaveLength(7);
    await dialog.getByRole("button", { name: "Close", exact: true }).click();
    await callProgram(p(), "SaveSettings", { start_port: startPort, port_count: 50 });
  });

  it("lists the new forwards' ports in the 24-hour list and refuses to forward those rows again", async () => {
    await nav("24-Hour List").click();
    await p().getByRole("heading", { name: "24-Hour List", exact: true }).waitFor();
    await expect.poll(() => p().getByTestId("my-ips-subtitle").textContent()).toBe("Extracted IPs within rental period • 7 IPs");
    const table = p().getByTestId("my-ips-table");
    const shown = new Map<string, string>();
    const ips = await column(table, 0);
    const ports = await column(table, 5);
    ips.forEach((ip, i) => shown.set(ip, ports[i]!));
    const open = await forwards();
    expect(Object.fromEntries(shown)).toEqual(Object.fromEntries(open.map((f) => [f.exit_ip, String(f.local_port)])));
    // The latency column shows what the program measured: one probe of the
    // gateway per listing, so every forward shows the same figure. The figure
    // itself is live (a later listing may measure 0 ms where the page shows
    // 4 ms), so only its form is compared with a later listing.
    const latencies = await column(table, 6);
    const reachable = new Map(open.map((f) => [f.exit_ip, f.upstream_ok]));
    ips.forEach((ip, i) => expect(latencies[i]).toMatch(reachable.get(ip) ? /^\d+ms$/ : /^-$/));
    expect(new Set(latencies).size).toBe(1);
    await s.screenshot("my-ips-en");

    const row = p().getByTestId("my-ip-row").first();
    await row.click({ button: "right" });
    expect(await p().getByRole("menuitem", { name: "Forward" }).getAttribute("aria-disabled")).toBe("true");
    await p().getByRole("menuitem", { name: "Details" }).click();
    const details = p().getByTestId("my-ip-details-dialog");
    const ip = (await row.locator("td").first().textContent())!;
    const f = open.find((x) => x.exit_ip === ip)!;
    expect(await details.getByTestId("my-ip-bound-port").textContent()).toBe(`${f.local_ip}:${f.local_port}`);
    await details.getByRole("button", { name: "Cancel" }).click();
  });

  it("forwards a released row again from the 24-hour list with the suggested port", async () => {
    const table = p().getByTestId("my-ips-table");
    const statuses = await column(table, 8);
    const index = statuses.indexOf("Online");
    expect(index).toBeGreaterThanOrEqual(0);
    const row = p().getByTestId("my-ip-row").nth(index);
    const ip = (await row.locator("td").first().textContent())!;
    const f = (await forwards()).find((x) => x.exit_ip === ip)!;
    await callProgram(p(), "ReleaseForward", { local_port: f.local_port });
    await p().getByRole("button", { name: "Refresh", exact: true }).click();
    await expect.poll(() => row.getByTestId("my-ip-port").textContent()).toBe("Idle");

    await row.click({ button: "right" });
    await p().getByRole("menuitem", { name: "Forward" }).click();
    const dialog = p().getByTestId("my-ip-forward-dialog");
    const smallest = Math.min(...(await callProgram<Detected>(p(), "DetectForwardPorts")).available_ports);
    await expect.poll(() => dialog.getByRole("textbox", { name: "Port" }).inputValue()).toBe(String(smallest));
    await dialog.getByRole("button", { name: "Forward", exact: true }).click();
    await toast(`Forward created on port ${smallest}`).waitFor();
    await expect.poll(() => row.getByTestId("my-ip-port").textContent()).toBe(String(smallest));
    expect((await forwards()).find((x) => x.local_port === smallest)?.session).toBe(f.session);
  });

  it("shows both pages in Traditional Chinese", async () => {
    await p().getByRole("button", { name: "English" }).click();
    await p().getByRole("menuitem", { name: "繁體中文" }).click();
    await p().getByRole("heading", { name: "24-Hour List", exact: true }).waitFor({ state: "detached" });
    await p().getByRole("menu").waitFor({ state: "detached" });
    await expect.poll(() => p().getByTestId("my-ip-row").count()).toBe(7);
    await s.screenshot("my-ips-zh-TW");
    await p().getByRole("navigation", { name: "Main" }).getByRole("button").nth(1).click();
    await expect.poll(() => rows().count()).toBeGreaterThan(0);
    await s.screenshot("ip-pool-zh-TW");
    await p().getByRole("button", { name: "繁體中文" }).click();
    await p().getByRole("menuitem", { name: "English" }).click();
    await p().getByRole("heading", { name: "IP Pool", exact: true }).waitFor();
  });
});
