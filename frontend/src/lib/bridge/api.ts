import { callBackend } from "./callBackend";
import { results } from "./fields";
import { IP_POOL_REGIONS_CACHE_KEY, readCache, writeCache } from "./caches";
import {
  toBalance,
  toDetectedPorts,
  toForward,
  toLocalNetwork,
  toMyIPPage,
  toProgram,
  toProgramRun,
  toSettings,
  toStoreNotice,
  type Balance,
  type DetectedPorts,
  type Forward,
  type LocalNetwork,
  type MyIPPage,
  type Program,
  type ProgramRun,
  type Settings,
  type StoreNotice,
} from "./views";

// The per-method wrappers: requests in the pages' terms, responses as views.
// Texts in requests default to "" and numbers to 0.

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

// A forward's source as the program reads it in a request.
export function forwardItem(f: ForwardSource) {
  return {
    session: f.session ?? "",
    exit_ip: f.exitIp ?? "",
    country: f.country ?? "",
    state: f.state ?? "",
    city: f.city ?? "",
    local_port: f.localPort ?? 0,
  };
}

// For the calls made before sign-in too: no session check.
export const NO_AUTH = { requireAuth: false };

export async function getAppVersion(): Promise<string> {
  const v = await callBackend("GetAppVersion", undefined, NO_AUTH);
  return typeof v === "string" ? v : v === null || v === undefined ? "" : String(v);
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
