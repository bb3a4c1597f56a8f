import type { CreateForwardInput, Forward, MyIPRow as MyIPView } from "../../lib/bridge";

// One IP of the 24-hour list as the table shows it.
export interface MyIPRow {
  id: string;
  session: string;
  exitIp: string;
  country: string;
  countryShort: string;
  state: string;
  city: string;
  isp: string;
  createdAt: number;
  expireAt: number;
  online: boolean;
  isAPIWhitelist: boolean;
  boundForwards: Forward[];
}

// The forwards that exist now, by session and by exit IP.
export interface ForwardMaps {
  bySession: ReadonlyMap<string, Forward[]>;
  byExitIp: ReadonlyMap<string, Forward[]>;
}

export const NO_FORWARDS: ForwardMaps = { bySession: new Map(), byExitIp: new Map() };

function push(map: Map<string, Forward[]>, key: string, f: Forward) {
  if (!key) return;
  const list = map.get(key);
  if (list) list.push(f);
  else map.set(key, [f]);
}

export function forwardMaps(forwards: readonly Forward[]): ForwardMaps {
  const bySession = new Map<string, Forward[]>();
  const byExitIp = new Map<string, Forward[]>();
  for (const f of forwards) {
    push(bySession, f.session, f);
    push(byExitIp, f.exitIp, f);
  }
  return { bySession, byExitIp };
}

// The forwards of a session, else those of its exit IP.
export function boundForwards(maps: ForwardMaps, session: string, exitIp: string): Forward[] {
  const bySession = session ? maps.bySession.get(session) : undefined;
  if (bySession && bySession.length > 0) return bySession;
  return (exitIp ? maps.byExitIp.get(exitIp) : undefined) ?? [];
}

const IPV4_WITH_PORT = /^(\d+)\.(\d+)\.(\d+)\.(\d+):(\d+)$/;

// A session that is an address and a port ("203.0.113.5:8080") comes from the
// account's API whitelist rather than from an extraction.
export function isAPIWhitelistSession(session: string): boolean {
  const m = IPV4_WITH_PORT.exec(session.trim());
  if (!m) return false;
  const parts = m.slice(1, 5).map(Number);
  const port = Number(m[5]);
  return parts.every((p) => p <= 255) && port >= 1 && port <= 65535;
}

// A row from a list view; `index` counts over all loaded pages.
export function toMyIPRow(v: MyIPView, index: number, maps: ForwardMaps): MyIPRow {
  return {
    id: `${v.id || index}-${v.session}`,
    session: v.session,
    exitIp: v.showIp,
    country: v.country,
    countryShort: v.countryShort,
    state: v.state,
    city: v.city,
    isp: v.isp,
    createdAt: v.createdAt,
    expireAt: v.expireAt,
    online: v.isOnline,
    isAPIWhitelist: isAPIWhitelistSession(v.session),
    boundForwards: boundForwards(maps, v.session, v.showIp),
  };
}

export function isExpired(row: Pick<MyIPRow, "expireAt">, nowMs: number): boolean {
  return row.expireAt <= 0 || row.expireAt * 1000 - nowMs <= 0;
}

// The gateway latency the program measured for the row's forward (0 ms on a
// fast loopback is a measurement too); null without a forward or when the
// gateway was not reached.
export function rowLatency(row: Pick<MyIPRow, "boundForwards">): number | null {
  const f = row.boundForwards[0];
  return f && f.upstreamOk ? Math.max(0, Math.round(f.latencyMs)) : null;
}

// Offline, expired or already forwarded rows are not offered for forwarding.
export function canForward(row: MyIPRow, nowMs: number): boolean {
  return row.online && !isExpired(row, nowMs) && row.boundForwards.length === 0;
}

export function forwardRequest(row: MyIPRow, port: number): CreateForwardInput {
  return {
    session: row.session,
    exitIp: row.exitIp,
    country: row.countryShort || row.country,
    state: row.state,
    city: row.city,
    localPort: port,
    source: "my_ip",
    // The session is already the account's.
    skipExtract: true,
  };
}
