import { describe, expect, it } from "vitest";
import { toSettings } from "../../lib/bridge";
import { FALLBACK_NETWORK_INTERFACES, toNetworkInterface, type NetworkInterface } from "./api/networkInterfaces";
import {
  bindingFromSettings,
  failedRestoreCount,
  networkRequest,
  partialRestoreMessage,
  pickInterface,
  validatePortRange,
} from "./settingsRules";

describe("validatePortRange", () => {
  it.each([
    ["1024", "10", null],
    ["1025", "10", { start: 1025, count: 10 }],
    ["65536", "1", null],
    ["65535", "1", null],
    ["65000", "600", null],
    ["65000", "535", { start: 65000, count: 535 }],
    ["10000", "0", null],
    ["10000", "", null],
    ["", "100", null],
    ["abc", "100", null],
    [" 10000 ", " 1000 ", { start: 10000, count: 1000 }],
  ])("start %j, count %j", (start, count, expected) => {
    expect(validatePortRange(start, count)).toEqual(expected);
  });
});

const iface = (o: Record<string, unknown>): NetworkInterface => toNetworkInterface(o);

describe("pickInterface", () => {
  const eth0 = iface({ id: "eth0", mode: "manual", name: "eth0", ipv4: "192.168.1.5" });
  const wlan = iface({ id: "wlan0", mode: "manual", name: "wlan0", ipv4: "10.0.0.7", is_default: true });
  const all = iface({ id: "all", mode: "all", name: "All Interfaces (0.0.0.0)", ipv4: "0.0.0.0" });
  const loop = iface({ id: "loopback", mode: "loopback", name: "Loopback", ipv4: "127.0.0.1", is_selected: true });

  it.each([
    ["auto: the default manual interface", [all, eth0, wlan, loop], "wlan0"],
    ["auto: else the first manual one", [all, loop, eth0], "eth0"],
    ["auto: else the marked one", [all, loop], "loopback"],
    ["auto: else the first", [all, iface({ id: "x", mode: "loopback" })], "all"],
  ])("%s", (_name, list, id) => {
    expect(pickInterface("auto", list, eth0)?.id).toBe(id);
  });

  it("auto with the fixed pair picks the loopback", () => {
    expect(pickInterface("auto", FALLBACK_NETWORK_INTERFACES, null)?.name).toBe("Local Loopback (127.0.0.1)");
  });

  it.each([
    ["by id", { id: "eth0", ipv4: "", name: "" }, "eth0"],
    ["by address when the id is gone", { id: "old", ipv4: "10.0.0.7", name: "" }, "wlan0"],
    ["by name when id and address are gone", { id: "old", ipv4: "1.1.1.1", name: "eth0" }, "eth0"],
    ["else the marked one", { id: "old", ipv4: "", name: "" }, "loopback"],
  ])("manual: %s", (_name, sel, id) => {
    const selected = iface({ mode: "manual", ...sel });
    expect(pickInterface("manual", [all, eth0, wlan, loop], selected)?.id).toBe(id);
  });

  it("manual: the second address of an interface, not its first", () => {
    const first = iface({ id: "if:3", mode: "manual", name: "eth1", ipv4: "10.0.0.5" });
    const second = iface({ id: "if:3", mode: "manual", name: "eth1", ipv4: "10.0.0.6" });
    expect(pickInterface("manual", [first, second, all], second)?.ipv4).toBe("10.0.0.6");
    const gone = iface({ id: "if:3", mode: "manual", name: "eth1", ipv4: "10.0.0.9" });
    expect(pickInterface("manual", [first, second, all], gone)?.ipv4).toBe("10.0.0.5");
  });

  it("manual without a choice: the marked, else the first manual, else the first", () => {
    expect(pickInterface("manual", [all, eth0, loop], null)?.id).toBe("loopback");
    expect(pickInterface("manual", [all, eth0], null)?.id).toBe("eth0");
    expect(pickInterface("manual", [all], null)?.id).toBe("all");
    expect(pickInterface("manual", [], null)).toBeUndefined();
  });
});

describe("bindingFromSettings", () => {
  it("reads auto in any case and keeps a stored interface", () => {
    const b = bindingFromSettings(toSettings({ network: { mode: "AUTO", ipv4: "127.0.0.1" } }));
    expect(b.mode).toBe("auto");
    expect(b.selected).toBeNull();
    expect(b.details.ipv4).toBe("127.0.0.1");
    const m = bindingFromSettings(toSettings({ network: { mode: "all", interface_id: "all", name: "All", ipv4: "0.0.0.0" } }));
    expect(m.mode).toBe("manual");
    expect(m.selected).toMatchObject({ id: "all", mode: "all", name: "All", ipv4: "0.0.0.0" });
  });
});

describe("networkRequest", () => {
  const details = { ipv4: "0.0.0.0", subnetMask: "", gateway: "" };
  const all = iface({ id: "all", mode: "all", name: "All Interfaces (0.0.0.0)", ipv4: "0.0.0.0" });
  it("sends auto without an interface id, manual with the chosen interface's mode and id", () => {
    expect(networkRequest("auto", all, details)).toEqual({ mode: "auto", interfaceId: "", name: all.name, ...details });
    expect(networkRequest("manual", all, details)).toEqual({ mode: "all", interfaceId: "all", name: all.name, ...details });
    expect(networkRequest("manual", null, details)).toBeNull();
  });
  it("reports failed restores", () => {
    expect(failedRestoreCount({ failed: [{ local_port: 1 }, { local_port: 2 }] })).toBe(2);
    expect(failedRestoreCount({ failed: [] })).toBe(0);
    expect(failedRestoreCount(null)).toBe(0);
    expect(partialRestoreMessage(2)).toBe("Network switched with partial restore: 2 forwards failed to restore.");
  });
});
