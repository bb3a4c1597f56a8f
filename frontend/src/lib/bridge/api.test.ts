import { describe, expect, it } from "vitest";
import * as api from "./api";
import { IP_POOL_REGIONS_CACHE_KEY } from "./caches";
import { itReadsViews, itSendsRequests, setupCallBridge } from "../../test/bridgeCalls";

const bridge = setupCallBridge();

// The request each wrapper sends, with what it was given; "-" means none.
describe("requests", () => {
  itSendsRequests(bridge, [
    ["saveSettings", () => api.saveSettings(20000, 50), "SaveSettings", { start_port: 20000, port_count: 50 }],
    [
      "queryMyIPs defaults, no online filter",
      () => api.queryMyIPs(),
      "QueryMyIPs",
      { show_ip: "", country_short: "", page: 1, page_size: 20 },
    ],
    [
      "queryMyIPs with the online filter",
      () => api.queryMyIPs({ showIp: "1.2.3.4", isOnline: false, page: 2 }),
      "QueryMyIPs",
      { show_ip: "1.2.3.4", country_short: "", page: 2, page_size: 20, is_online: false },
    ],
    [
      "queryIPPool defaults",
      () => api.queryIPPool({ country: "US" }),
      "QueryIPPool",
      { country: "US", state: "", city: "", asn: "", page: 1, page_size: 100 },
    ],
    [
      "createForward defaults",
      () => api.createForward({ session: "s1", exitIp: "9.9.9.9" }),
      "CreateForward",
      { session: "s1", exit_ip: "9.9.9.9", country: "", state: "", city: "", local_port: 0, source: "", skip_extract: false },
    ],
    ["releaseForward", () => api.releaseForward(10005), "ReleaseForward", { local_port: 10005 }],
    ["deleteProgram", () => api.deleteProgram("p1"), "DeleteProgram", { id: "p1" }],
    ["clearProgramCache", () => api.clearProgramCache("p1"), "ClearProgramCache", { program_id: "p1" }],
    ["stopProgram", () => api.stopProgram("p1"), "StopProgram", { program_id: "p1" }],
    ["stopProgramRun", () => api.stopProgramRun("r1"), "StopProgramRun", { run_id: "r1" }],
    [
      "startProgram defaults",
      () => api.startProgram({ programId: "p1", proxyServer: "127.0.0.1:10001" }),
      "StartProgram",
      {
        program_id: "p1",
        proxy_server: "127.0.0.1:10001",
        source: "",
        session: "",
        exit_ip: "",
        exit_country: "",
        local_ip: "",
        local_port: 0,
      },
    ],
    ["getBalance", () => api.getBalance(), "GetBalance", "-"],
    ["importProgramByDialog", () => api.importProgramByDialog(), "ImportProgramByDialog", "-"],
  ]);

  it("checks the session only where the wrapper needs it", async () => {
    const b = bridge({ GetAppVersion: () => "1.0.8", GetBalance: () => ({}) });
    await api.getAppVersion();
    expect(b.names()).toEqual(["GetAppVersion"]);
    await api.getBalance();
    expect(b.names().slice(1)).toEqual(["GetSession", "GetBalance"]);
  });
});

describe("views and their defaults", () => {
  itReadsViews(bridge, [
    ["balance, empty", "GetBalance", api.getBalance, {}, { surplus: 0, used: 0, allAmount: 0 }],
    [
      "balance, alternative keys and numeric texts",
      "GetBalance",
      api.getBalance,
      { surplus: "12", used: 3, all_amount: null, allAmount: 15 },
      { surplus: 12, used: 3, allAmount: 15 },
    ],
    [
      "local network, empty",
      "GetLocalNetwork",
      api.getLocalNetwork,
      null,
      { ip: "", country: "", countryCode: "", eligible: true, notEligibleReason: "", source: "" },
    ],
    [
      "local network, not eligible only for an exact false",
      "GetLocalNetwork",
      api.getLocalNetwork,
      { ip: "1.2.3.4", country_code: "CN", eligible: false, not_eligible_reason: "region" },
      { ip: "1.2.3.4", country: "", countryCode: "CN", eligible: false, notEligibleReason: "region", source: "" },
    ],
    [
      "local network, eligible when the flag is not a boolean false",
      "GetLocalNetwork",
      api.getLocalNetwork,
      { eligible: 0 },
      { ip: "", country: "", countryCode: "", eligible: true, notEligibleReason: "", source: "" },
    ],
    [
      "settings, empty",
      "GetSettings",
      api.getSettings,
      {},
      {
        startPort: 10000,
        portCount: 1000,
        network: { mode: "auto", interfaceId: "", name: "", ipv4: "", subnetMask: "", gateway: "" },
      },
    ],
    [
      "settings, flat network keys",
      "GetSettings",
      api.getSettings,
      { startPort: 20000, port_count: 50, network_mode: "manual", network_interface_id: "eth0", network_ipv4: "10.0.0.2" },
      {
        startPort: 20000,
        portCount: 50,
        network: { mode: "manual", interfaceId: "eth0", name: "", ipv4: "10.0.0.2", subnetMask: "", gateway: "" },
      },
    ],
    [
      "my IPs page, empty",
      "QueryMyIPs",
      () => api.queryMyIPs(),
      {},
      { total: 0, totalSum: "", totalAll: 0, page: 1, pageSize: 0, results: [] },
    ],
    [
      "my IPs row",
      "QueryMyIPs",
      () => api.queryMyIPs(),
      { total_all: 1, results: [{ id: 7, show_ip: "5.6.7.8", country_short: "US", expire_at: 100, is_online: true }] },
      {
        total: 0,
        totalSum: "",
        totalAll: 1,
        page: 1,
        pageSize: 0,
        results: [
          {
            id: 7,
            session: "",
            showIp: "5.6.7.8",
            country: "",
            countryShort: "US",
            state: "",
            city: "",
            isp: "",
            createdAt: 0,
            expireAt: 100,
            isOnline: true,
          },
        ],
      },
    ],
    [
      "forwards",
      "ListForwards",
      api.listForwards,
      { results: [{ local_ip: "127.0.0.1", local_port: 10001, upstream_ok: true, latency_ms: 12 }] },
      [
        {
          session: "",
          localIp: "127.0.0.1",
          localPort: 10001,
          exitIp: "",
          country: "",
          state: "",
          city: "",
          listening: false,
          upstreamOk: true,
          inUse: false,
          latencyMs: 12,
        },
      ],
    ],
    ["forwards, no results", "ListForwards", api.listForwards, { results: null }, []],
    [
      "detected ports",
      "DetectForwardPorts",
      api.detectForwardPorts,
      { start_port: 10000, end_port: 10999, available_ports: [10001, "10002"] },
      { startPort: 10000, endPort: 10999, availablePorts: [10001, 10002] },
    ],
    [
      "programs, file name from either separator",
      "ListPrograms",
      api.listPrograms,
      { results: [{ id: "p", exe_path: "C:\\Apps\\chrome.exe" }, { exe_path: "/usr/bin/firefox" }] },
      [
        { id: "p", name: "", exePath: "C:\\Apps\\chrome.exe", fileName: "chrome.exe", iconBase64: "", addedAt: 0 },
        { id: "", name: "", exePath: "/usr/bin/firefox", fileName: "firefox", iconBase64: "", addedAt: 0 },
      ],
    ],
    [
      "program runs",
      "ListProgramRuns",
      api.listProgramRuns,
      { results: [{ id: "r", program_id: "p", pid: "42", local_port: 10001, started_at: 1700000000 }] },
      [
        {
          id: "r",
          programId: "p",
          programName: "",
          exePath: "",
          pid: 42,
          proxyServer: "",
          source: "",
          session: "",
          exitIp: "",
          exitCountry: "",
          localIp: "",
          localPort: 10001,
          startedAt: 1700000000,
        },
      ],
    ],
    [
      "auto import: skipped names trimmed, empty ones dropped, null list",
      "AutoImportPrograms",
      api.autoImportPrograms,
      { imported: [{ id: "p", exe_path: "/usr/bin/chromium" }], skipped: [" firefox ", "", "  ", 3] },
      {
        imported: [{ id: "p", name: "", exePath: "/usr/bin/chromium", fileName: "chromium", iconBase64: "", addedAt: 0 }],
        skipped: ["firefox"],
      },
    ],
    ["auto import, nothing", "AutoImportPrograms", api.autoImportPrograms, { imported: [], skipped: null }, { imported: [], skipped: [] }],
    ["app version", "GetAppVersion", api.getAppVersion, "1.0.8", "1.0.8"],
  ]);
});

describe("region tree", () => {
  it("is served from the cache for three minutes unless forced", async () => {
    const tree = { results: [{ name: "United States", value: "US" }] };
    const b = bridge({ QueryIPPoolRegions: () => tree });
    expect(await api.queryIPPoolRegions()).toEqual(tree);
    expect(await api.queryIPPoolRegions()).toEqual(tree);
    expect(b.names().filter((n) => n === "QueryIPPoolRegions")).toHaveLength(1);
    expect(JSON.parse(window.localStorage.getItem(IP_POOL_REGIONS_CACHE_KEY) ?? "{}").data).toEqual(tree);
    await api.queryIPPoolRegions({ force: true });
    expect(b.names().filter((n) => n === "QueryIPPoolRegions")).toHaveLength(2);
  });
});
