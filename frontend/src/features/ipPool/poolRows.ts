import type { CreateForwardInput, ForwardSource, StartProgramInput } from "../../lib/bridge";
import type { Forward } from "../../lib/bridge";

// One entry of the pool as the table shows it.
export interface PoolRow {
  id: string;
  session: string;
  exitIp: string;
  countryShort: string;
  country: string;
  state: string;
  city: string;
  asn: string;
  // Nothing is measured for a pool entry: null shows "-".
  latency: number | null;
  isp: string;
  zipcode: string;
}

export interface PoolFilters {
  country: string;
  state: string;
  city: string;
  asn: string;
}

export const NO_FILTERS: PoolFilters = { country: "", state: "", city: "", asn: "" };

type Raw = Record<string, unknown>;

function text(v: unknown): string {
  return v === undefined || v === null ? "" : String(v);
}

export function normaliseFilters(f: Partial<PoolFilters>): PoolFilters {
  return {
    country: text(f.country).trim(),
    state: text(f.state).trim(),
    city: text(f.city).trim(),
    asn: text(f.asn).trim(),
  };
}

export function queryKey(f: PoolFilters): string {
  return [f.country, f.state, f.city, f.asn].join("|");
}

// A row from one QueryIPPool result item; `index` counts over all pages.
export function toPoolRow(item: unknown, index: number): PoolRow {
  const o = (item !== null && typeof item === "object" ? item : {}) as Raw;
  const session = text(o.session);
  const ip = text(o.ip);
  const asnNumber = Number(o.asn ?? 0);
  return {
    id: `${session || ip}-${index}`,
    session,
    exitIp: ip,
    countryShort: text(o.country_short),
    country: text(o.country_long) || text(o.country_short),
    state: text(o.region),
    city: text(o.city),
    asn: Number.isFinite(asnNumber) && asnNumber !== 0 ? text(o.asn) : "",
    latency: null,
    isp: text(o.isp) || "-",
    zipcode: text(o.zipcode) || "-",
  };
}

// The results of a QueryIPPool answer as rows, indexed from `offset`.
export function rowsOf(answer: unknown, offset = 0): PoolRow[] {
  const results = (answer as { results?: unknown } | null)?.results;
  return (Array.isArray(results) ? results : []).map((item, i) => toPoolRow(item, offset + i));
}

// The answer's total, or undefined when it has none.
export function totalOf(answer: unknown): number | undefined {
  const v = (answer as { total?: unknown } | null)?.total;
  if (v === undefined || v === null || v === "") return undefined;
  const n = Number(v);
  return Number.isFinite(n) ? n : undefined;
}

// "203.0.113.***": the last part of a dotted address is not shown.
export function maskIp(ip: string): string {
  const parts = ip.split(".");
  return parts.length === 4 ? `${parts.slice(0, 3).join(".")}.***` : ip;
}

function countryOf(r: PoolRow): string {
  return r.countryShort || r.country || "";
}

export function forwardRequest(r: PoolRow, port: number): CreateForwardInput {
  return {
    session: r.session,
    exitIp: r.exitIp,
    country: countryOf(r),
    state: r.state,
    city: r.city,
    localPort: port,
    source: "ip_pool",
    skipExtract: false,
  };
}

export function startRequest(programId: string, f: Forward, r: PoolRow): StartProgramInput {
  return {
    programId,
    proxyServer: `${f.localIp}:${f.localPort}`,
    source: "ip_pool",
    session: f.session || r.session,
    exitIp: f.exitIp || r.exitIp,
    exitCountry: countryOf(r),
    localIp: f.localIp,
    localPort: f.localPort,
  };
}

export function batchItem(r: PoolRow): ForwardSource {
  return { session: r.session, exitIp: r.exitIp, country: countryOf(r), state: r.state, city: r.city, localPort: 0 };
}
