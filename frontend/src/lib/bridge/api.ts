import { callBackend } from "./callBackend";
import { IP_POOL_REGIONS_CACHE_KEY, countriesLanguageTag, readCache, writeCache } from "./caches";
import {
  FALLBACK_NETWORK_INTERFACES,
  toBalance,
  toBatchResult,
  toCountryEntry,
  toDetectedPorts,
  toForward,
  toLocalNetwork,
  toMyIPPage,
  toNetworkInterface,
  toProgram,
  toProgramRun,
  toSettings,
  toStoreNotice,
  toUpdateInfo,
  type Balance,
  type BatchResult,
  type CountryEntry,
  type DetectedPorts,
  type Forward,
  type LocalNetwork,
  type MyIPPage,
  type NetworkInterface,
  type Program,
  type ProgramRun,
  type Settings,
  type StoreNotice,
  type UpdateInfo,
} from "./views";

// The per-method wrappers: requests in the pages' terms, responses as views.
// Texts in requests default to "" and numbers to 0.

function results(v: unknown): unknown[] {
  const r = v !== null && typeof v === "object" ? (v as { results?: unknown }).results : undefined;
  return Array.isArray(r) ? r : [];
}

export interface SaveNetworkSettingsInput {
  mode?: string;
  interfaceId?: string;
  name?: string;
  ipv4?: string;
  subnetMask?: string;
  gateway?: string;
}

export interface MyIPsQuery {
  showIp?: string;
  countryShort?: string;
  // Absent: no online filter.
  isOnline?: boolean;
  page?: number;
  pageSize?: number;
}

export interface IPPoolQuery {
  country?: string;
  state?: string;
  city?: string;
  asn?: string;
  page?: number;
  pageSize?: number;
}

export interface IPPoolOptionsQuery {
  facet?: string;
  country?: string;
  state?: string;
  city?: string;
  asn?: string;
}

export interface ForwardSource {
  session?: string;
  exitIp?: string;
  country?: string;
  state?: string;
  city?: string;
  // 0 lets the program pick a free port.
  localPort?: number;
}

export interface CreateForwardInput extends ForwardSource {
  source?: string;
  skipExtract?: boolean;
}

export interface StartProgramInput {
  programId?: string;
  proxyServer?: string;
  source?: string;
  session?: string;
  exitIp?: string;
  exitCountry?: string;
  localIp?: string;
  localPort?: number;
}

function forwardItem(f: ForwardSource) {
  return {
    session: f.session ?? "",
    exit_ip: f.exitIp ?? "",
    country: f.country ?? "",
    state: f.state ?? "",
    city: f.city ?? "",
    local_port: f.localPort ?? 0,
  };
}

const NO_AUTH = { requireAuth: false };

export async function getAppVersion(): Promise<string> {
  const v = await callBackend("GetAppVersion", undefined, NO_AUTH);
  return typeof v === "string" ? v : v === null || v === undefined ? "" : String(v);
}

export async function checkUpdate(): Promise<UpdateInfo> {
  return toUpdateInfo(await callBackend("CheckUpdate", undefined, NO_AUTH));
}

export async function startUpdate(url?: string): Promise<void> {
  await callBackend("StartUpdate", { url: url ?? "" }, NO_AUTH);
}

export async function getBalance(): Promise<Balance> {
  return toBalance(await callBackend("GetBalance"));
}

export async function getLocalNetwork(): Promise<LocalNetwork> {
  return toLocalNetwork(await callBackend("GetLocalNetwork"));
}

export async function getSettings(): Promise<Settings> {
  return toSettings(await callBackend("GetSettings"));
}

export async function saveSettings(startPort: number, portCount: number): Promise<Settings> {
  return toSettings(await callBackend("SaveSettings", { start_port: startPort, port_count: portCount }));
}

// Never fails: without an answer the page still offers all interfaces and
// the loopback.
export async function listNetworkInterfaces(): Promise<NetworkInterface[]> {
  try {
    const v = await callBackend("ListNetworkInterfaces");
    return (Array.isArray(v) ? v : []).map(toNetworkInterface);
  } catch (e) {
    console.error("Failed to list network interfaces:", e);
    return FALLBACK_NETWORK_INTERFACES.map((i) => ({ ...i }));
  }
}

// The answer as received; the settings page reads its `failed` list.
export async function saveNetworkSettings(input: SaveNetworkSettingsInput): Promise<unknown> {
  return callBackend("SaveNetworkSettings", {
    mode: input.mode ?? "manual",
    interface_id: input.interfaceId ?? "",
    name: input.name ?? "",
    ipv4: input.ipv4 ?? "",
    subnet_mask: input.subnetMask ?? "",
    gateway: input.gateway ?? "",
  });
}

export async function queryMyIPs(q: MyIPsQuery = {}): Promise<MyIPPage> {
  const req: Record<string, unknown> = {
    show_ip: q.showIp ?? "",
    country_short: q.countryShort ?? "",
    page: q.page ?? 1,
    page_size: q.pageSize ?? 20,
  };
  if (typeof q.isOnline === "boolean") req.is_online = q.isOnline;
  return toMyIPPage(await callBackend("QueryMyIPs", req));
}

// One call, no cache; fetchMyIPCountries adds the cache and the retries.
export async function queryMyIPCountries(language: string): Promise<CountryEntry[]> {
  const tag = countriesLanguageTag(language);
  const v = await callBackend("QueryMyIPCountries", tag ? { lang: tag } : {});
  return results(v).map(toCountryEntry);
}

export async function queryIPPool(q: IPPoolQuery = {}): Promise<unknown> {
  return callBackend("QueryIPPool", {
    country: q.country ?? "",
    state: q.state ?? "",
    city: q.city ?? "",
    asn: q.asn ?? "",
    page: q.page ?? 1,
    page_size: q.pageSize ?? 100,
  });
}

export async function queryIPPoolOptions(q: IPPoolOptionsQuery = {}): Promise<unknown> {
  return callBackend("QueryIPPoolOptions", {
    facet: q.facet ?? "",
    country: q.country ?? "",
    state: q.state ?? "",
    city: q.city ?? "",
    asn: q.asn ?? "",
  });
}

// The region tree as received, from the three-minute cache unless forced.
export async function queryIPPoolRegions(options: { force?: boolean } = {}): Promise<unknown> {
  if (!options.force) {
    const cached = readCache<unknown>(IP_POOL_REGIONS_CACHE_KEY);
    if (cached !== undefined) return cached;
  }
  const v = await callBackend("QueryIPPoolRegions");
  writeCache(IP_POOL_REGIONS_CACHE_KEY, v);
  return v;
}

export async function listForwards(): Promise<Forward[]> {
  return results(await callBackend("ListForwards")).map(toForward);
}

export async function createForward(input: CreateForwardInput): Promise<Forward> {
  const req = { ...forwardItem(input), source: input.source ?? "", skip_extract: input.skipExtract ?? false };
  return toForward(await callBackend("CreateForward", req, { timeoutMs: 45_000 }));
}

export async function batchCreateForwards(items: ForwardSource[]): Promise<BatchResult> {
  const v = await callBackend("BatchCreateForwards", { items: items.map(forwardItem) }, { timeoutMs: 90_000 });
  return toBatchResult(v);
}

export async function releaseForward(localPort: number): Promise<void> {
  await callBackend("ReleaseForward", { local_port: localPort });
}

export async function detectForwardPorts(): Promise<DetectedPorts> {
  return toDetectedPorts(await callBackend("DetectForwardPorts"));
}

// The file dialog is open during the call, under the usual time-out.
export async function importProgramByDialog(): Promise<Program> {
  return toProgram(await callBackend("ImportProgramByDialog"));
}

export async function listPrograms(): Promise<Program[]> {
  return results(await callBackend("ListPrograms")).map(toProgram);
}

export interface AutoImportResult {
  imported: Program[];
  skipped: string[];
}

export async function autoImportPrograms(): Promise<AutoImportResult> {
  const v = (await callBackend("AutoImportPrograms")) as { imported?: unknown; skipped?: unknown } | null;
  const imported = Array.isArray(v?.imported) ? v.imported.map(toProgram) : [];
  const skipped = (Array.isArray(v?.skipped) ? v.skipped : [])
    .map((s: unknown) => (typeof s === "string" ? s.trim() : ""))
    .filter((s: string) => s !== "");
  return { imported, skipped };
}

export async function deleteProgram(id: string): Promise<void> {
  await callBackend("DeleteProgram", { id });
}

export async function clearProgramCache(programId: string): Promise<void> {
  await callBackend("ClearProgramCache", { program_id: programId });
}

export async function startProgram(input: StartProgramInput): Promise<ProgramRun> {
  const req = {
    program_id: input.programId ?? "",
    proxy_server: input.proxyServer ?? "",
    source: input.source ?? "",
    session: input.session ?? "",
    exit_ip: input.exitIp ?? "",
    exit_country: input.exitCountry ?? "",
    local_ip: input.localIp ?? "",
    local_port: input.localPort ?? 0,
  };
  return toProgramRun(await callBackend("StartProgram", req, { timeoutMs: 20_000 }));
}

export async function stopProgram(programId: string): Promise<void> {
  await callBackend("StopProgram", { program_id: programId });
}

export async function stopProgramRun(runId: string): Promise<void> {
  await callBackend("StopProgramRun", { run_id: runId });
}

export async function listProgramRuns(): Promise<ProgramRun[]> {
  return results(await callBackend("ListProgramRuns")).map(toProgramRun);
}

// Records of the local stores set aside since the last call, each given once.
// Not tied to the session: they are about this computer's files.
export async function takeStoreNotices(): Promise<StoreNotice[]> {
  return results(await callBackend("TakeStoreNotices", undefined, NO_AUTH)).map(toStoreNotice);
}
