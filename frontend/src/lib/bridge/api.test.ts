import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as api from "./api";
import { IP_POOL_REGIONS_CACHE_KEY } from "./caches";
import { installFakeBridge, type Answer } from "../../test/fakeBridge";

let remove = () => {};
beforeEach(() => {
  window.localStorage.clear();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  remove();
  vi.restoreAllMocks();
});

function bridge(methods: Record<string, Answer>) {
  const b = installFakeBridge({ GetSession: () => ({ authenticated: true }), ...methods });
  remove = b.remove;
  return b;
}

// The request each wrapper sends, with what it was given; "-" means none.
describe("requests", () => {
  it.each<[string, () => Promise<unknown>, string, unknown]>([
    ["startUpdate without url", () => api.startUpdate(), "StartUpdate", { url: "" }],
    ["saveSettings", () => api.saveSettings(20000, 50), "SaveSettings", { start_port: 20000, port_count: 50 }],
    [
      "saveNetworkSettings defaults",
      () => api.saveNetworkSettings({}),
      "SaveNetworkSettings",
      { mode: "manual", interface_id: "", name: "", ipv4: "", subnet_mask: "", gateway: "" },
    ],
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
    ["queryMyIPCountries in English", () => api.queryMyIPCountries("en"), "QueryMyIPCountries", {}],
    ["queryMyIPCountries in Chinese", () => api.queryMyIPCountries("zh-HK"), "QueryMyIPCountries", { lang: "zh-TW" }],
    [
      "queryIPPool defaults",
      () => api.queryIPPool({ country: "US" }),
      "QueryIPPool",
      { country: "US", state: "", city: "", asn: "", page: 1, page_size: 100 },
    ],
    [
      "queryIPPoolOptions",
      () => api.queryIPPoolOptions({ facet: "state", country: "US" }),
      "QueryIPPoolOptions",
      { facet: "state", country: "US", state: "", city: "", asn: "" },
    ],
    [
      "createForward defaults",
      () => api.createForward({ session: "s1", exitIp: "9.9.9.9" }),
      "CreateForward",
      { session: "s1", exit_ip: "9.9.9.9", country: "", state: "", city: "", local_port: 0, source: "", skip_extract: false },
    ],
    [
      "batchCreateForwards",
      () => api.batchCreateForwards([{ session: "a", exitIp: "1.1.1.1", country: "US" }]),
      "BatchCreateForwards",
      { items: [{ session: "a", exit_ip: "1.1.1.1", country: "US", state: "", city: "", local_port: 0 }] },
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
  ])("%s", async (_name, run, method, request) => {
    const b = bridge({ [method]: () => null });
    await run();
    const call = b.calls.find((c) => c.method === method);
    expect(call?.args ? call.arg : "-").toEqual(request);
  });

  it("checks the session only where the wrapper needs it", async () => {
    const b = bridge({ GetAppVersion: () => "1.0.8", CheckUpdate: () => ({}), StartUpdate: () => null, GetBalance: () => ({}) });
    await api.getAppVersion();
    await api.checkUpdate();
    await api.startUpdate("https://x");
    expect(b.names()).toEqual(["GetAppVersion", "CheckUpdate", "StartUpdate"]);
    await api.getBalance();
    expect(b.names().slice(3)).toEqual(["GetSession", "GetBalance"]);
  });
});

describe("views and their defaults", () => {
  it.each<[string, string, () => Promise<unknown>, unknown, unknown]>([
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
      "batch result",
      "BatchCreateForwards",
      () => api.batchCreateForwards([]),
      { success: [], failed: [{ port: "10002", reason: "busy" }, {}] },
      { success: [], failed: [{ port: 10002, reason: "busy" }, { port: 0, reason: "" }] },
    ],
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
    [
      "network interfaces",
      "ListNetworkInterfaces",
      api.listNetworkInterfaces,
      [{ id: "eth0", subnetMask: "255.255.255.0", is_default: true }],
      [{ id: "eth0", mode: "manual", name: "", ipv4: "", subnetMask: "255.255.255.0", gateway: "", isDefault: true, isSelected: false }],
    ],
    [
      "update information: flags only when exactly true",
      "CheckUpdate",
      api.checkUpdate,
      { current_version: "1.0.8", latest_version: "1.0.9", has_update: "true", force: 1, url: "https://r/x" },
      {
        app: "",
        platform: "",
        arch: "",
        currentVersion: "1.0.8",
        latestVersion: "1.0.9",
        hasUpdate: false,
        force: false,
        url: "https://r/x",
      },
    ],
    ["country entries", "QueryMyIPCountries", () => api.queryMyIPCountries("en"), { results: [{ country_short: "US", country_name: "美國" }] }, [{ countryShort: "US", country: "", countryName: "美國" }]],
    ["app version", "GetAppVersion", api.getAppVersion, "1.0.8", "1.0.8"],
  ])("%s", async (_name, method, run, answer, view) => {
    bridge({ [method]: () => answer });
    expect(await run()).toEqual(view);
  });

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
