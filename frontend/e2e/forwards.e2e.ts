import { execFileSync } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Stack } from "./harness/stack";
import { callProgram, dialogSettled, listForwards, openForward, openFromSidebar, poolRows, type ForwardRecord } from "./pageCalls";

interface MyIPRow {
  session: string;
  show_ip: string;
  is_online: boolean;
}

// Forwards opened by the program for two pool rows, shown, checked, copied
// and released from the forwards page.
describe("forwards page in a browser", () => {
  let s: Stack;
  let opened: ForwardRecord[] = [];

  beforeAll(async () => {
    s = await Stack.start("forwards", { language: "en" });
    await s.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: s.origin });
    await s.signIn();
    await s.page.getByRole("heading", { name: "Home", exact: true }).waitFor();
    // Ports on the loopback, so that the traffic below stays on it.
    await callProgram(s.page, "SaveNetworkSettings", {
      mode: "loopback",
      interface_id: "loopback",
      name: "Local Loopback (127.0.0.1)",
      ipv4: "127.0.0.1",
      subnet_mask: "255.0.0.0",
      gateway: "",
    });
    for (const row of await poolRows(s.page, 2)) opened.push(await openForward(s.page, row));
  });
  afterAll(async () => {
    await s?.stop();
  });

  const rows = () => s.page.getByTestId("forward-row");
  const row = (port: number) => s.page.locator(`[data-testid="forward-row"][data-port="${port}"]`);
  const toast = () => s.page.locator(".MuiSnackbar-root .MuiAlert-message");

  it("lists the program's forwards", async () => {
    await openFromSidebar(s.page, "Forwards");
    await s.page.getByRole("heading", { name: "Port Forwards", exact: true }).waitFor();
    await expect.poll(() => rows().count()).toBe(2);
    expect(await s.page.getByTestId("forwards-subtitle").textContent()).toBe("Active port forwarding sessions • 2 active");
    for (const f of opened) {
      const cells = await row(f.local_port).locator("td").allTextContents();
      expect(cells.slice(0, 3)).toEqual([f.local_ip, String(f.local_port), f.exit_ip]);
      expect(cells[6]).toBe("-");
      expect(cells[7]).toContain("Listening");
    }
    await s.screenshot("forwards-en");
  });

  it("copies an address, with the clipboard and with the text-area fallback", async () => {
    const p = s.page;
    const [first, second] = opened as [ForwardRecord, ForwardRecord];
    await row(first.local_port).click({ button: "right" });
    await p.getByRole("menuitem", { name: "Copy", exact: true }).click();
    await expect.poll(() => toast().textContent()).toBe("Copied to clipboard");
    expect(await p.evaluate(() => navigator.clipboard.readText())).toBe(`${first.local_ip}:${first.local_port}`);

    // Without the asynchronous clipboard the page copies through a text area.
    await p.evaluate(() => {
      (window as unknown as { keptClipboard: Clipboard }).keptClipboard = navigator.clipboard;
      Object.defineProperty(navigator, "clipboard", { value: undefined, configurable: true });
    });
    await row(second.local_port).click();
    const dialog = p.getByRole("dialog", { name: /Details/ });
    await dialog.getByRole("button", { name: "Copy" }).click();
    await expect
      .poll(() => p.evaluate(() => (window as unknown as { keptClipboard: Clipboard }).keptClipboard.readText()))
      .toBe(`${second.local_ip}:${second.local_port}`);
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "hidden" });
  });

  it("checks online state against the whole 24-hour list, showing each forward's measured latency", async () => {
    const list = await callProgram<{ results: MyIPRow[] }>(s.page, "QueryMyIPs", { page: 1, page_size: 200 });
    // The program measures the latency again at each listing: compare with
    // the listing the page shows.
    const listed = s.page.waitForResponse((r) => new URL(r.url()).pathname === "/api/ListForwards");
    await s.page.getByRole("main").getByRole("button", { name: "Refresh", exact: true }).click();
    const forwards = ((await (await listed).json()) as { results: ForwardRecord[] }).results;
    expect(forwards).toHaveLength(2);
    await expect.poll(() => s.page.getByRole("button", { name: "Check Online" }).isEnabled()).toBe(true);
    await s.page.getByRole("button", { name: "Check Online" }).click();
    for (const f of forwards) {
      const mine = list.results.find((r) => r.session === f.session);
      expect(mine, `session of port ${f.local_port} is in the 24-hour list`).toBeDefined();
      const expected = mine!.is_online ? `${f.latency_ms} ms` : "Offline";
      await expect.poll(() => row(f.local_port).getByTestId("forward-latency").textContent()).toBe(expected);
    }
    await s.screenshot("forwards-online-en");
  });

  it("shows the live connection and traffic figures of a forward", async () => {
    const p = s.page;
    const f = opened[1]!;
    // One page fetched through the forward (HTTP proxy), from the program's
    // own server.
    const body = execFileSync("curl", ["-sS", "--max-time", "20", "-x", `http://${f.local_ip}:${f.local_port}`, `${s.origin}/`]);
    expect(body.toString()).toContain("Ostrel Desktop");
    await p.getByRole("main").getByRole("button", { name: "Refresh", exact: true }).click();
    await row(f.local_port).click();
    const dialog = p.getByRole("dialog", { name: /Details/ });
    const received = async () => Number(/↓ (\d+(?:\.\d)?) (?:B|KB|MB)/.exec((await dialog.textContent()) ?? "")?.[1]);
    await expect.poll(received).toBeGreaterThan(0);
    expect(await dialog.textContent()).toMatch(/Open Connections\d+/);
    await dialogSettled(p);
    await s.screenshot("forwards-details-en");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "hidden" });
  });

  it("keeps the forward when the release fails, and releases it after confirmation", async () => {
    const p = s.page;
    const target = opened[0]!;
    await p.route("**/api/ReleaseForward", (route) =>
      route.fulfill({ status: 500, contentType: "text/plain; charset=utf-8", body: "release forward failed: refused for the test" }),
    );
    await row(target.local_port).click({ button: "right" });
    await p.getByRole("menuitem", { name: "Release", exact: true }).click();
    const confirm = p.getByRole("dialog", { name: "Release" });
    expect(await confirm.getByTestId("release-target").textContent()).toBe(
      `${target.local_ip}:${target.local_port} → ${target.exit_ip}`,
    );
    await dialogSettled(p);
    await s.screenshot("forwards-release-confirm-en");
    await confirm.getByRole("button", { name: "Release" }).click();
    await expect.poll(() => toast().textContent()).toBe("Failed to release forward");
    expect(await confirm.isVisible()).toBe(true);
    await confirm.getByRole("button", { name: "Cancel" }).click();
    await p.unroute("**/api/ReleaseForward");

    await p.getByRole("main").getByRole("button", { name: "Refresh", exact: true }).click();
    await expect.poll(() => rows().count()).toBe(2);
    expect((await listForwards(p)).map((f) => f.local_port)).toContain(target.local_port);

    await row(target.local_port).click({ button: "right" });
    await p.getByRole("menuitem", { name: "Release", exact: true }).click();
    await confirm.getByRole("button", { name: "Release" }).click();
    await expect.poll(() => toast().textContent()).toBe("Forward released");
    await expect.poll(() => rows().count()).toBe(1);
    await confirm.waitFor({ state: "hidden" });
    expect((await listForwards(p)).map((f) => f.local_port)).not.toContain(target.local_port);
  });

  it("shows the page in Traditional Chinese", async () => {
    const p = s.page;
    await p.getByRole("button", { name: "English" }).click();
    await p.getByRole("menuitem", { name: "繁體中文" }).click();
    await p.getByRole("menu").waitFor({ state: "hidden" });
    await p.getByRole("heading", { name: "埠轉發", exact: true }).waitFor();
    await s.screenshot("forwards-zh-TW");
    await row(opened[1]!.local_port).click();
    await p.getByRole("dialog").getByText("此埠轉發尚未綁定任何代理程式").waitFor();
    await dialogSettled(p);
    await s.screenshot("forwards-details-zh-TW");
  });
});
