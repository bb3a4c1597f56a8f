import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { browserStandIn, type BrowserStandIn } from "./harness/browserStandIn";
import { Stack } from "./harness/stack";
import { callProgram, dialogSettled, listForwards, openForward, openFromSidebar, poolRows, type ForwardRecord } from "./pageCalls";

interface ProgramRecord {
  id: string;
  name: string;
  exe_path: string;
}

interface RunRecord {
  id: string;
  pid: number;
  source: string;
  proxy_server: string;
}

describe("program proxy page in a browser", () => {
  let s: Stack;
  let standInDir = "";
  let browser: BrowserStandIn;
  let program: ProgramRecord;
  let forward: ForwardRecord;

  beforeAll(async () => {
    standInDir = mkdtempSync(join(tmpdir(), "ostrel-e2e-browser-"));
    browser = browserStandIn(standInDir);
    s = await Stack.start("program-proxy", { language: "en", programEnv: browser.env });
    await s.signIn();
    await s.page.getByRole("heading", { name: "Home", exact: true }).waitFor();
    // The window's file dialog has no browser-mode counterpart: import by path.
    program = await callProgram<ProgramRecord>(s.page, "ImportProgram", { exe_path: browser.path });
    forward = await openForward(s.page, (await poolRows(s.page, 1))[0]!);
  });
  afterAll(async () => {
    await s?.stop();
    if (standInDir) rmSync(standInDir, { recursive: true, force: true });
  });

  const toast = () => s.page.locator(".MuiSnackbar-root .MuiAlert-message");
  const startDialog = () => s.page.getByRole("dialog", { name: /Select proxy for/ });
  const runs = () => callProgram<{ results: RunRecord[] }>(s.page, "ListProgramRuns").then((r) => r.results);

  async function openStartDialog() {
    await s.page.getByRole("button", { name: program.name, exact: true }).click();
    await s.page.getByRole("menuitem", { name: "Start App" }).click();
    const dialog = startDialog();
    await dialog.waitFor();
    await expect.poll(() => dialog.getByText("Loading......").count()).toBe(0);
    return dialog;
  }

  it("shows the imported program as ready", async () => {
    expect(program.exe_path).toBe(browser.path);
    await openFromSidebar(s.page, "Program Proxy");
    await s.page.getByRole("heading", { name: "Program Proxy", exact: true }).waitFor();
    const card = s.page.getByTestId("program-card");
    await expect.poll(() => card.textContent()).toContain("READY");
    await s.screenshot("program-proxy-en");
  });

  it("starts the program on an existing forward from the forward tab, then stops it", async () => {
    const p = s.page;
    const dialog = await openStartDialog();
    await dialogSettled(s.page);
    await s.screenshot("program-proxy-start-dialog-en");
    await dialog.getByRole("tab", { name: "Port Forwards" }).click();
    const row = dialog.getByTestId("candidate-row").filter({ hasText: String(forward.local_port) });
    await row.click();
    await dialog.getByRole("button", { name: "Start App" }).click();
    await expect.poll(() => toast().textContent(), { timeout: 30_000 }).toBe("Program started successfully");
    await dialog.waitFor({ state: "hidden" });

    const address = `${forward.local_ip}:${forward.local_port}`;
    const [run] = await runs();
    expect(run).toMatchObject({ source: "forward", proxy_server: address });
    // It writes its arguments down once it runs.
    await expect.poll(() => browser.starts().length).toBe(1);
    const [started] = browser.starts();
    expect(started!.pid).toBe(run!.pid);
    expect(started!.args).toHaveLength(2);
    expect(started!.args[0]).toBe(`--proxy-server=${address}`);
    expect(started!.args[1]).toMatch(/^--user-data-dir=.*ot_[0-9a-f]{12}$/);

    const card = p.getByTestId("run-card");
    await expect.poll(() => card.count()).toBe(1);
    expect(await card.textContent()).toContain(address);
    expect(await card.textContent()).toContain(`PID: ${run!.pid}`);
    await expect.poll(() => p.getByTestId("program-card").textContent()).toContain("ACTIVE");
    await s.screenshot("program-proxy-running-en");
    // The forward was used, not replaced.
    expect((await listForwards(p)).map((f) => f.local_port)).toEqual([forward.local_port]);

    await card.getByRole("button", { name: "Stop Proxy" }).click();
    await expect.poll(() => toast().textContent()).toBe("Proxy stopped successfully");
    await expect.poll(() => card.count()).toBe(0);
    await expect.poll(() => browser.running(started!)).toBe(false);
    expect(await runs()).toEqual([]);
  });

  it("fails cleanly when started without a selection", async () => {
    const dialog = await openStartDialog();
    await dialog.getByRole("button", { name: "Start App" }).click();
    await expect.poll(() => toast().textContent()).toBe("Please select one proxy first");
    expect(await dialog.isVisible()).toBe(true);
    expect((await listForwards(s.page)).length).toBe(1);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "hidden" });
  });

  it("releases the forward it opened from the pool tab when the program cannot start", async () => {
    const p = s.page;
    const calls: string[] = [];
    p.on("request", (r) => {
      const m = /\/api\/(CreateForward|StartProgram|ReleaseForward)$/.exec(new URL(r.url()).pathname);
      if (m) calls.push(m[1]!);
    });
    const restore = browser.unstartable();
    try {
      const dialog = await openStartDialog();
      // The first pool row is the session that already has the forward.
      await dialog.getByTestId("candidate-row").nth(1).click();
      await dialog.getByRole("button", { name: "Start App" }).click();
      await expect.poll(() => toast().textContent(), { timeout: 60_000 }).toBe("Failed to start program");
      await expect.poll(() => calls).toEqual(["CreateForward", "StartProgram", "ReleaseForward"]);
      expect((await listForwards(p)).map((f) => f.local_port)).toEqual([forward.local_port]);
      expect(await runs()).toEqual([]);
      await dialog.getByRole("button", { name: "Cancel" }).click();
    } finally {
      restore();
    }
  });

  it("shows the page in Traditional Chinese", async () => {
    const p = s.page;
    await p.getByRole("button", { name: "English" }).click();
    await p.getByRole("menuitem", { name: "繁體中文" }).click();
    await p.getByRole("menu").waitFor({ state: "hidden" });
    await p.getByRole("heading", { name: "程式代理", exact: true }).waitFor();
    await s.screenshot("program-proxy-zh-TW");
    await p.getByRole("button", { name: program.name, exact: true }).click();
    await p.getByRole("menuitem").first().click();
    await p.getByRole("dialog").getByTestId("candidate-row").first().waitFor();
    await dialogSettled(p);
    await s.screenshot("program-proxy-start-dialog-zh-TW");
  });
});
