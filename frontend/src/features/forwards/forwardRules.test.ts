import { describe, expect, it } from "vitest";
import { toForward, toMyIPPage, toMyIPRow, toProgramRun, type Forward, type MyIPPage } from "../../lib/bridge";
import {
  boundRuns,
  collectMyIPRows,
  forwardKey,
  keepListed,
  onlineMaps,
  onlineResults,
  startThroughForward,
} from "./forwardRules";

const fwd = (o: Record<string, unknown>): Forward => toForward(o);
const row = (o: Record<string, unknown>) => toMyIPRow(o);

describe("forwardKey", () => {
  it("joins trimmed session, exit IP, local IP and the port as a number", () => {
    expect(forwardKey(fwd({ session: " s1 ", exit_ip: "1.2.3.4 ", local_ip: " 127.0.0.1", local_port: 10001 }))).toBe(
      "s1|1.2.3.4|127.0.0.1|10001",
    );
    expect(forwardKey({ session: "", exitIp: "", localIp: "", localPort: undefined as unknown as number })).toBe("|||0");
  });
});

describe("online maps", () => {
  it("marks a value online when any row carrying it is online", () => {
    const { bySession, byIp } = onlineMaps([
      row({ session: "a", show_ip: "9.9.9.9", is_online: false }),
      row({ session: " a ", show_ip: "8.8.8.8", is_online: true }),
      row({ session: "", show_ip: "9.9.9.9", is_online: false }),
    ]);
    expect([...bySession]).toEqual([["a", true]]);
    expect(byIp.get("9.9.9.9")).toBe(false);
    expect(byIp.get("8.8.8.8")).toBe(true);
  });

  it.each([
    ["session found online", { session: "s1", exit_ip: "5.5.5.5" }, { online: true, latencyMs: 87 }],
    // The session decides even when a row with the exit IP is online.
    ["session found offline", { session: "s2", exit_ip: "1.1.1.1" }, { online: false, latencyMs: 0 }],
    ["session unknown, exit IP online", { session: "zz", exit_ip: "1.1.1.1" }, { online: true, latencyMs: 87 }],
    ["no session, exit IP online", { session: " ", exit_ip: " 1.1.1.1 " }, { online: true, latencyMs: 87 }],
    ["neither known", { session: "zz", exit_ip: "7.7.7.7" }, { online: false, latencyMs: 0 }],
  ])("%s", (_name, f, expected) => {
    const rows = [
      row({ session: "s1", show_ip: "2.2.2.2", is_online: true }),
      row({ session: "s2", show_ip: "3.3.3.3", is_online: false }),
      row({ session: "other", show_ip: "1.1.1.1", is_online: true }),
    ];
    const forward = fwd({ ...f, local_ip: "127.0.0.1", local_port: 10001, latency_ms: 87 });
    expect(onlineResults([forward], rows).get(forwardKey(forward))).toEqual(expected);
  });

  it("keeps only results of forwards still listed after a reload", () => {
    const a = fwd({ session: "a", local_ip: "127.0.0.1", local_port: 10001 });
    const b = fwd({ session: "b", local_ip: "127.0.0.1", local_port: 10002 });
    const results = onlineResults([a, b], [row({ session: "a", is_online: true })]);
    expect([...keepListed(results, [b]).keys()]).toEqual([forwardKey(b)]);
  });
});

describe("collectMyIPRows", () => {
  // A service holding `count` rows that reports `total`/`total_all` as told.
  function service(count: number, report: { total?: number; total_all?: number }) {
    const pages: number[] = [];
    const query = async (page: number, pageSize: number): Promise<MyIPPage> => {
      pages.push(page);
      expect(pageSize).toBe(200);
      const first = (page - 1) * pageSize;
      const n = Math.max(0, Math.min(pageSize, count - first));
      const results = Array.from({ length: n }, (_, i) => ({ session: `s${first + i}` }));
      return toMyIPPage({ ...report, page, page_size: pageSize, results });
    };
    return { pages, query };
  }

  it.each([
    ["total reached on a short page", 450, { total: 450 }, [1, 2, 3], 450],
    ["total_all counts when total is 0", 450, { total: 0, total_all: 450 }, [1, 2, 3], 450],
    ["no count: a short first page ends it", 150, { total: 0 }, [1], 150],
    ["no count: full pages go on until an empty one", 400, {}, [1, 2, 3], 400],
    ["count larger than the rows: an empty page ends it", 250, { total: 900 }, [1, 2, 3], 250],
    ["nothing at all", 0, { total: 0 }, [1], 0],
  ])("%s", async (_name, count, report, pages, rows) => {
    const s = service(count, report);
    expect((await collectMyIPRows(s.query)).length).toBe(rows);
    expect(s.pages).toEqual(pages);
  });
});

describe("boundRuns", () => {
  const runs = [
    toProgramRun({ id: "r1", local_ip: "127.0.0.1", local_port: 10001 }),
    toProgramRun({ id: "r2", local_ip: "0.0.0.0", local_port: 10001 }),
    toProgramRun({ id: "r3", local_ip: "127.0.0.1", local_port: 10002 }),
  ];
  it("matches port and local IP", () => {
    expect(boundRuns(runs, { localIp: " 127.0.0.1 ", localPort: 10001 }).map((r) => r.id)).toEqual(["r1"]);
  });
  it("matches by port alone when the forward has no local IP", () => {
    expect(boundRuns(runs, { localIp: "", localPort: 10001 }).map((r) => r.id)).toEqual(["r1", "r2"]);
  });
});

describe("startThroughForward", () => {
  it("uses the forward's own address and marks the source as a forward", () => {
    const f = fwd({ session: "s", exit_ip: "1.2.3.4", country: "TW", local_ip: "127.0.0.1", local_port: 10003 });
    expect(startThroughForward("p1", f)).toEqual({
      programId: "p1",
      proxyServer: "127.0.0.1:10003",
      source: "forward",
      session: "s",
      exitIp: "1.2.3.4",
      exitCountry: "TW",
      localIp: "127.0.0.1",
      localPort: 10003,
    });
  });
});
