import { describe, expect, it } from "vitest";
import { itReadsViews, itSendsRequests, setupCallBridge } from "../../../test/bridgeCalls";
import * as api from "./networkInterfaces";

const bridge = setupCallBridge();

describe("requests", () => {
  itSendsRequests(bridge, [
    [
      "saveNetworkSettings defaults",
      () => api.saveNetworkSettings({}),
      "SaveNetworkSettings",
      { mode: "manual", interface_id: "", name: "", ipv4: "", subnet_mask: "", gateway: "" },
    ],
  ]);
});

describe("views and their defaults", () => {
  itReadsViews(bridge, [
    [
      "network interfaces",
      "ListNetworkInterfaces",
      api.listNetworkInterfaces,
      [{ id: "eth0", subnetMask: "255.255.255.0", is_default: true }],
      [{ id: "eth0", mode: "manual", name: "", ipv4: "", subnetMask: "255.255.255.0", gateway: "", isDefault: true, isSelected: false }],
    ],
  ]);

  it("lists the fixed pair of interfaces when the program cannot list them", async () => {
    bridge({ ListNetworkInterfaces: () => Promise.reject("list network interfaces failed: boom") });
    const list = await api.listNetworkInterfaces();
    expect(list.map((i) => [i.id, i.mode, i.name, i.ipv4, i.subnetMask, i.isDefault, i.isSelected])).toEqual([
      ["all", "all", "All Interfaces (0.0.0.0)", "0.0.0.0", "", false, false],
      ["loopback", "loopback", "Local Loopback (127.0.0.1)", "127.0.0.1", "255.0.0.0", true, true],
    ]);
    expect(console.error).toHaveBeenCalledWith("Failed to list network interfaces:", "list network interfaces failed: boom");
  });
});
