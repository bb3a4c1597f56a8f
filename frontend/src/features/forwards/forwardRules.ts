import type { Forward, MyIPPage, MyIPRow, ProgramRun, StartProgramInput } from "../../lib/bridge";

// What the online check found for one forward.
export interface OnlineResult {
  online: boolean;
  latencyMs: number;
}

export type OnlineResults = ReadonlyMap<string, OnlineResult>;

type ForwardIdentity = Pick<Forward, "session" | "exitIp" | "localIp" | "localPort">;

function trimmed(v: string | undefined | null): string {
  return (v ?? "").trim();
}

function portNumber(v: number | undefined | null): number {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
}

// Identifies a forward across reloads: session, exit IP, local IP and port.
export function forwardKey(f: ForwardIdentity): string {
  return [trimmed(f.session), trimmed(f.exitIp), trimmed(f.localIp), portNumber(f.localPort)].join("|");
}

// The key of a table row.
export function forwardRowKey(f: Pick<Forward, "localIp" | "localPort">): string {
  return `${f.localIp}-${f.localPort}`;
}

// What a browser or a user types as the proxy: "127.0.0.1:10001".
export function forwardAddress(f: Pick<Forward, "localIp" | "localPort">): string {
  return `${f.localIp}:${f.localPort}`;
}

// Online state of the 24-hour list by session and by exit IP; a value is
// online when any row carrying it is.
export function onlineMaps(rows: readonly MyIPRow[]) {
  const bySession = new Map<string, boolean>();
  const byIp = new Map<string, boolean>();
  const mark = (map: Map<string, boolean>, key: string, online: boolean) => {
    if (key) map.set(key, (map.get(key) ?? false) || online);
  };
  for (const r of rows) {
    mark(bySession, trimmed(r.session), r.isOnline);
    mark(byIp, trimmed(r.showIp), r.isOnline);
  }
  return { bySession, byIp };
}

// The online results of every forward against the 24-hour list: by session
// first, else by exit IP, else offline. The latency is the one the program
// measured when it opened the forward.
export function onlineResults(forwards: readonly Forward[], rows: readonly MyIPRow[]): Map<string, OnlineResult> {
  const { bySession, byIp } = onlineMaps(rows);
  const out = new Map<string, OnlineResult>();
  for (const f of forwards) {
    const session = trimmed(f.session);
    const ip = trimmed(f.exitIp);
    let online = false;
    if (session && bySession.has(session)) online = bySession.get(session) ?? false;
    else if (ip && byIp.has(ip)) online = byIp.get(ip) ?? false;
    out.set(forwardKey(f), { online, latencyMs: online ? Math.max(0, Math.round(portNumber(f.latencyMs))) : 0 });
  }
  return out;
}

// After a reload only results of forwards still listed stay.
export function keepListed(results: OnlineResults, forwards: readonly Forward[]): Map<string, OnlineResult> {
  const listed = new Set(forwards.map(forwardKey));
  return new Map([...results].filter(([key]) => listed.has(key)));
}

export const ONLINE_CHECK_PAGE_SIZE = 200;
// A service that keeps answering full pages must not keep the check going
// for ever.
const MAX_ONLINE_CHECK_PAGES = 500;

// Every row of the 24-hour list, 200 at a time: on while the reported count
// is not reached or the page came back full; an empty page ends it.
export async function collectMyIPRows(
  query: (page: number, pageSize: number) => Promise<MyIPPage>,
): Promise<MyIPRow[]> {
  const rows: MyIPRow[] = [];
  for (let page = 1; page <= MAX_ONLINE_CHECK_PAGES; page++) {
    const answer = await query(page, ONLINE_CHECK_PAGE_SIZE);
    if (answer.results.length === 0) break;
    rows.push(...answer.results);
    const expected = Math.max(answer.total, answer.totalAll, 0);
    const short = expected > 0 && rows.length < expected;
    if (!short && answer.results.length < ONLINE_CHECK_PAGE_SIZE) break;
  }
  return rows;
}

// The launches that use a forward's port: the same port, and the same
// local IP when the forward has one.
export function boundRuns(runs: readonly ProgramRun[], f: Pick<Forward, "localIp" | "localPort">): ProgramRun[] {
  const ip = trimmed(f.localIp);
  return runs.filter((r) => r.localPort === f.localPort && (!ip || trimmed(r.localIp) === ip));
}

// Starts a program on an existing forward; nothing is created or released.
export function startThroughForward(programId: string, f: Forward): StartProgramInput {
  return {
    programId,
    proxyServer: forwardAddress(f),
    source: "forward",
    session: f.session || "",
    exitIp: f.exitIp || "",
    exitCountry: f.country || "",
    localIp: f.localIp || "",
    localPort: f.localPort || 0,
  };
}
