import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Stack } from "./harness/stack";
import { callProgram, listForwards, openForward, openFromSidebar, poolRows } from "./pageCalls";

interface StoredSettings {
  start_port: number;
  port_count: number;
  network: { mode: string; interface_id: string; ipv4: string };
}

describe("settings page in a browser", () => {
  let s: Stack;
  beforeAll(async () => {
    s = await Stack.start("settings", { language: "en" });
    await s.signIn();
    await s.page.getByRole("heading", { name: "Home", exact: true }).waitFor();
  });
  afterAll(async () => {
    await s?.stop();
  });

  const stored = () => callProgram<StoredSettings>(s.page, "GetSettings");
  const startPort = () => s.page.getByRole("spinbutton", { name: "Start Port" });
  const error = () => s.page.getByTestId("settings-error");
  const saved = () => s.page.getByTestId("settings-saved");

  async function chooseInterface(name: string) {
    const picker = s.page.getByRole("combobox", { name: "Select Interface" });
    await expect.poll(() => picker.isEnabled()).toBe(true);
    await picker.click();
    await s.page.getByRole("option", { name: new RegExp(`^${name.replace(/[()]/g, "\\$&")}`) }).click();
    await expect.poll(() => picker.inputValue()).toBe(name);
  }

  it("refuses a start port below 1025 with the tip and keeps the stored range", async () => {
    await openFromSidebar(s.page, "Settings");
    await s.page.getByRole("heading", { name: "Settings", exact: true }).waitFor();
    await expect.poll(() => startPort().isEnabled()).toBe(true);
    expect(await startPort().inputValue()).toBe("10000");
    await startPort().fill("1024");
    await s.page.getByRole("button", { name: "Save", exact: true }).click();
    await expect.poll(() => error().textContent()).toBe("Port range: 1025~65535");
    expect(await startPort().inputValue()).toBe("1024");
    expect((await stored()).start_port).toBe(10000);
    await s.screenshot("settings-port-tip-en");
    await s.page.getByRole("button", { name: "Reset", exact: true }).click();
    expect(await startPort().inputValue()).toBe("10000");
    expect(await error().count()).toBe(0);
  });

  it("moves the forwards from the loopback to all interfaces on the same ports", async () => {
    const p = s.page;
    await p.getByRole("button", { name: "Manual Selection" }).click();
    await chooseInterface("Local Loopback (127.0.0.1)");
    await p.getByRole("button", { name: "Save", exact: true }).click();
    await saved().waitFor();
    expect((await stored()).network).toMatchObject({ mode: "loopback", interface_id: "loopback" });

    for (const row of await poolRows(p, 2)) await openForward(p, row);
    const before = await listForwards(p);
    expect(before.map((f) => f.local_ip)).toEqual(["127.0.0.1", "127.0.0.1"]);

    await chooseInterface("All Interfaces (0.0.0.0)");
    expect(await p.getByTestId("network-details").textContent()).toContain("0.0.0.0");
    await s.screenshot("settings-all-interfaces-en");
    await p.getByRole("button", { name: "Save", exact: true }).click();
    await saved().waitFor();
    expect(await error().count()).toBe(0);

    expect((await stored()).network).toMatchObject({ mode: "all", interface_id: "all", ipv4: "0.0.0.0" });
    const after = await listForwards(p);
    expect(after.map((f) => [f.local_ip, f.local_port, f.session]).sort()).toEqual(
      before.map((f) => ["0.0.0.0", f.local_port, f.session]).sort(),
    );
  });

  it("shows the page in Traditional Chinese", async () => {
    const p = s.page;
    await p.getByRole("button", { name: "English" }).click();
    await p.getByRole("menuitem", { name: "繁體中文" }).click();
    await p.getByRole("menu").waitFor({ state: "hidden" });
    await p.getByRole("heading", { name: "設定", exact: true }).waitFor();
    await s.screenshot("settings-zh-TW");
  });
});
