import type {
  CreateForwardInput,
  Forward,
  MyIPRow,
  ProgramRun,
  StartProgramInput,
} from "../../lib/bridge";
import type { Translate } from "../../lib/errors";

// Where the proxy of a start comes from; also the tabs of the start dialog.
export type ProxyTab = "ip_pool" | "my_ip" | "forward";
export const PROXY_TABS: readonly ProxyTab[] = ["ip_pool", "my_ip", "forward"];

// One row of a tab of the start dialog.
export interface Candidate {
  id: string;
  session: string;
  exitIp: string;
  country: string;
  state: string;
  city: string;
  online?: boolean;
  expireAt?: number;
  localIp?: string;
  localPort?: number;
}

export function isRunning(programId: string, runs: readonly ProgramRun[]): boolean {
  return runs.some((r) => r.programId === programId);
}

type Raw = Record<string, unknown>;

function text(v: unknown): string {
  return v === undefined || v === null ? "" : String(v);
}

function rawList(v: unknown, key: string): Raw[] {
  const o = v !== null && typeof v === "object" ? (v as Raw)[key] : undefined;
  return Array.isArray(o) ? o.filter((x): x is Raw => x !== null && typeof x === "object") : [];
}

export const POOL_CANDIDATES = 100;

// The first 100 rows of a pool answer, as received from the program.
export function poolCandidates(answer: unknown): Candidate[] {
  return rawList(answer, "results")
    .slice(0, POOL_CANDIDATES)
    .map((r, i) => {
      const session = text(r.session);
      const ip = text(r.ip);
      return {
        id: `${session || ip}-${i}`,
        session,
        exitIp: ip,
        country: text(r.country_short),
        state: text(r.region),
        city: text(r.city),
      };
    });
}

// 24-hour sessions that have no forward yet (a session serves one port).
export function myIpCandidates(rows: readonly MyIPRow[], forwards: readonly Forward[]): Candidate[] {
  const forwarded = new Set(forwards.map((f) => f.session).filter((s) => s !== ""));
  return rows
    .filter((r) => r.session !== "" && !forwarded.has(r.session))
    .map((r, i) => ({
      id: `${r.session || r.showIp}-${i}`,
      session: r.session,
      exitIp: r.showIp,
      country: r.countryShort || r.country,
      state: r.state,
      city: r.city,
      online: r.isOnline,
      expireAt: r.expireAt,
    }));
}

export function forwardCandidates(forwards: readonly Forward[]): Candidate[] {
  return forwards.map((f, i) => ({
    id: `${f.localIp}:${f.localPort}-${i}`,
    session: f.session,
    exitIp: f.exitIp,
    country: f.country,
    state: f.state,
    city: f.city,
    localIp: f.localIp || "127.0.0.1",
    localPort: f.localPort,
  }));
}

export function isExpired(expireAt: number, nowMs: number): boolean {
  return !(expireAt > 0) || expireAt * 1000 <= nowMs;
}

// Time left of a 24-hour IP: whole hours ("1hours"), else the minutes of the
// last hour ("30mins").
export function remainingTime(expireAt: number, nowMs: number, t: Translate): string {
  if (isExpired(expireAt, nowMs)) return t("myIps.expired");
  const leftMs = expireAt * 1000 - nowMs;
  const hours = Math.floor(leftMs / 3_600_000);
  if (hours > 0) return `${hours}${t("myIps.hours")}`;
  return `${Math.floor((leftMs % 3_600_000) / 60_000)}${t("myIps.minutes")}`;
}

// Pool addresses are shown with their middle hidden: 1.***.***.4.
export function maskAddress(ip: string): string {
  if (!ip) return "-";
  const parts = ip.split(".");
  return parts.length === 4 ? `${parts[0]}.***.***.${parts[3]}` : ip;
}

export interface RegionNode {
  name: string;
  value: string;
  children: RegionNode[];
}

function toRegionNode(r: Raw): RegionNode {
  return { name: text(r.name), value: text(r.value), children: rawList(r, "children").map(toRegionNode) };
}

// The region tree of an answer: countries, their states, their cities.
export function toRegionNodes(answer: unknown): RegionNode[] {
  return rawList(answer, "results").map(toRegionNode);
}

export function regionLabel(n: RegionNode): string {
  return n.value || n.name;
}

export interface RegionFilter {
  country: string;
  state: string;
  city: string;
}

export const EMPTY_REGION_FILTER: RegionFilter = { country: "", state: "", city: "" };

function distinctSorted(labels: readonly string[]): string[] {
  return [...new Set(labels.filter((l) => l !== ""))].sort((a, b) => a.localeCompare(b));
}

// A chosen value stays selectable even when the tree does not list it.
function withChosen(options: string[], chosen: string): string[] {
  return chosen && !options.includes(chosen) ? [chosen, ...options] : options;
}

// The options of the three region pickers for the current filter.
export function regionOptions(regions: readonly RegionNode[], filter: RegionFilter) {
  const countries = distinctSorted(regions.map(regionLabel));
  const country = filter.country ? regions.find((n) => regionLabel(n) === filter.country) : undefined;
  const states = country ? distinctSorted(country.children.map(regionLabel)) : [];
  let cities: string[];
  if (country) {
    const stateNodes = filter.state
      ? country.children.filter((s) => regionLabel(s) === filter.state)
      : country.children;
    cities = distinctSorted(stateNodes.flatMap((s) => s.children.map(regionLabel)));
  } else {
    cities = filter.city ? [filter.city] : [];
  }
  return {
    countries: withChosen(countries, filter.country),
    states: withChosen(states, filter.state),
    cities: withChosen(cities, filter.city),
  };
}

// The forward opened for a start from the pool or the 24-hour list; the
// program picks the port. A 24-hour session is already extracted.
export function createForwardInput(tab: "ip_pool" | "my_ip", c: Candidate): CreateForwardInput {
  return {
    session: c.session,
    exitIp: c.exitIp,
    country: c.country,
    state: c.state,
    city: c.city,
    localPort: 0,
    source: tab,
    skipExtract: tab === "my_ip",
  };
}

export interface Endpoint {
  session: string;
  exitIp: string;
  country: string;
  localIp: string;
  localPort: number;
}

export function startRequest(programId: string, tab: ProxyTab, endpoint: Endpoint, chosen: Candidate): StartProgramInput {
  return {
    programId,
    proxyServer: `${endpoint.localIp}:${endpoint.localPort}`,
    source: tab,
    session: endpoint.session || "",
    exitIp: endpoint.exitIp || "",
    exitCountry: chosen.country || endpoint.country || "",
    localIp: endpoint.localIp || "",
    localPort: endpoint.localPort || 0,
  };
}

export interface StartCalls {
  createForward: (input: CreateForwardInput) => Promise<Forward>;
  releaseForward: (localPort: number) => Promise<void>;
  startProgram: (input: StartProgramInput) => Promise<ProgramRun>;
}

// Starts a program behind the chosen proxy. A forward opened for the attempt
// is released again when the start fails; then the failure goes on.
export async function startBehindProxy(
  calls: StartCalls,
  programId: string,
  tab: ProxyTab,
  chosen: Candidate | undefined,
  selectFirstText: string,
): Promise<ProgramRun> {
  let created: Forward | undefined;
  try {
    let endpoint: Endpoint;
    if (tab === "forward") {
      if (!chosen?.localIp || !chosen.localPort) throw new Error(selectFirstText);
      endpoint = {
        session: chosen.session,
        exitIp: chosen.exitIp,
        country: chosen.country,
        localIp: chosen.localIp,
        localPort: chosen.localPort,
      };
    } else {
      if (!chosen?.session || !chosen.exitIp) throw new Error(selectFirstText);
      created = await calls.createForward(createForwardInput(tab, chosen));
      endpoint = created;
    }
    return await calls.startProgram(startRequest(programId, tab, endpoint, chosen));
  } catch (e) {
    if (created) {
      const port = created.localPort;
      await calls.releaseForward(port).catch(() => {});
    }
    throw e;
  }
}
