import { describe, expect, it } from "vitest";
import type { DetectedPorts, ForwardSource } from "../../lib/bridge";
import type { BatchResult } from "./api/batchCreateForwards";
import { initI18n } from "../../lib/i18n";
import { appendLog, batchFailureReason, checkTargets, chooseTargets, runBatch, type BatchProgress } from "./batch";
import { toPoolRow, type PoolRow } from "./poolRows";

const i18n = initI18n("en");
const t = i18n.getFixedT("en");

function rows(n: number): PoolRow[] {
  return Array.from({ length: n }, (_, i) => toPoolRow({ session: `s${i}`, ip: `10.0.${Math.floor(i / 256)}.${i % 256}` }, i));
}

function forward(session: string, port: number) {
  return {
    session,
    localIp: "127.0.0.1",
    localPort: port,
    exitIp: "",
    country: "",
    state: "",
    city: "",
    listening: true,
    upstreamOk: true,
    inUse: false,
    latencyMs: 0,
  };
}

function ports(available: number[]): DetectedPorts {
  return { startPort: 10000, endPort: 10999, availablePorts: available };
}

async function run(targets: PoolRow[], detected: DetectedPorts, result: BatchResult | Error) {
  const log: string[] = [];
  const progress: BatchProgress[] = [];
  const sent: ForwardSource[][] = [];
  const outcome = await runBatch(
    targets,
    {
      detectForwardPorts: async () => detected,
      batchCreateForwards: async (items) => {
        sent.push(items);
        if (result instanceof Error) throw result;
        return result;
      },
    },
    { log: (l) => log.push(l), progress: (p) => progress.push(p) },
    t,
  );
  return { outcome, log, progress, sent, last: progress[progress.length - 1] };
}

describe("batch failure reasons", () => {
  it.each([
    ["", "Unknown error"],
    ["   ", "Unknown error"],
    ["session abc extract failed", "Session extraction failed"],
    ["Session  X-1_2  EXTRACT FAILED: timeout", "Session extraction failed"],
    ["ERR_CODE:FORWARD_PORT_OCCUPIED", "Port is already in use, please choose another port"],
    ["listener refused", "listener refused"],
  ])("%j is shown as %j", (reason, shown) => {
    expect(batchFailureReason(reason, t)).toBe(shown);
  });
});

describe("batch targets", () => {
  it("refuses 101 selected rows", () => {
    const all = rows(101);
    const chosen = chooseTargets("selected", all, new Set(all.map((r) => r.id)), "", t);
    expect("targets" in chosen && chosen.targets).toHaveLength(101);
    const checked = checkTargets("targets" in chosen ? chosen.targets : [], t);
    expect(checked).toEqual({ refusal: { severity: "error", message: "Batch forwarding supports up to 100 IPs each time" } });
    expect(checkTargets(all.slice(0, 100), t)).toHaveProperty("targets");
  });

  it("takes selected rows in list order and drops rows without session or address", () => {
    const all = [...rows(3), toPoolRow({ ip: "" }, 3)];
    const chosen = chooseTargets("selected", all, new Set([all[2]!.id, all[0]!.id, all[3]!.id]), "", t);
    const checked = checkTargets("targets" in chosen ? chosen.targets : [], t);
    expect("targets" in checked && checked.targets.map((r) => r.session)).toEqual(["s0", "s2"]);
    expect(checkTargets([toPoolRow({ ip: "1.2.3.4" }, 0)], t)).toEqual({
      refusal: { severity: "warning", message: "No valid IPs to batch forward" },
    });
  });

  it.each([
    ["5", 5],
    ["30", 30],
    ["31", undefined],
    ["0", undefined],
    ["2.5", undefined],
    ["", undefined],
  ])("a count of %j of 30 rows gives %s targets", (input, n) => {
    const chosen = chooseTargets("count", rows(30), new Set(), input, t);
    if (n === undefined) expect(chosen).toEqual({ refusal: { severity: "warning", message: "Please enter a valid count (1-30)" } });
    else expect("targets" in chosen && chosen.targets).toHaveLength(n);
  });
});

describe("batch run", () => {
  it("ends at once when fewer ports are free than targets", async () => {
    const r = await run(rows(5), ports([10001, 10002, 10003]), { success: [], failed: [] });
    expect(r.sent).toEqual([]);
    expect(r.last).toMatchObject({ phase: "finished", percent: 0, hasError: true, statusText: "Terminated due to insufficient ports" });
    expect(r.log).toEqual([
      "Preparing batch forwarding: total 5",
      "Checking port range: 10000-10999",
      "Available ports: 3, required: 5",
      "Insufficient available ports, task terminated",
    ]);
    expect(r.outcome).toMatchObject({ created: false, toast: { severity: "error", message: "Insufficient available ports (available: 3, need: 5)" } });
  });

  it("reports each result, counts missing ones as failed and marks used sessions", async () => {
    const targets = rows(5);
    const r = await run(targets, ports([10001, 10002, 10003, 10004, 10005]), {
      success: [forward("s0", 10001), forward("s1", 10002)],
      failed: [{ port: 0, reason: "session s2 extract failed" }],
    });
    expect(r.sent[0]).toHaveLength(5);
    expect(r.sent[0]![0]).toEqual({ session: "s0", exitIp: "10.0.0.0", country: "", state: "", city: "", localPort: 0 });
    expect(r.log.slice(3)).toEqual([
      "Extracting selected sessions...",
      "Extraction done: success 2, failed 1",
      "Port 10001: started successfully",
      "Port 10002: started successfully",
      "Port -: start failed (Session extraction failed)",
      "2 items missing result, marked as failed",
      "Batch finished: success 2, failed 3",
    ]);
    expect(r.progress.map((p) => p.percent)).toEqual([0, 10, 15, 20, 40, 60, 100]);
    expect(r.last).toMatchObject({ phase: "finished", done: 5, statusText: "Finished: success 2, failed 3", hasError: false });
    expect(r.outcome).toEqual({
      usedSessions: ["s0", "s1"],
      created: true,
      toast: { severity: "warning", message: "Batch forwarding finished: success 2, failed 3" },
    });
  });

  it("finishes with a success toast when every target was forwarded", async () => {
    const r = await run(rows(2), ports([10001, 10002]), { success: [forward("s0", 10001), forward("s1", 10002)], failed: [] });
    expect(r.outcome.toast).toEqual({ severity: "success", message: "Batch forwarding finished: success 2, failed 0" });
  });

  it("turns a failed call into the failed status with its mapped reason", async () => {
    const r = await run(rows(2), ports([10001, 10002]), new Error("ERR_CODE:BALANCE_INSUFFICIENT"));
    expect(r.last).toMatchObject({ phase: "finished", percent: 0, hasError: true, statusText: "Batch forwarding failed" });
    expect(r.log[r.log.length - 1]).toBe("Batch failed: Please recharge first");
    expect(r.outcome).toEqual({ usedSessions: [], created: false, toast: { severity: "error", message: "Please recharge first" } });
  });

  it("keeps the newest 300 log lines", () => {
    let log: string[] = [];
    for (let i = 0; i < 305; i++) log = appendLog(log, `line ${i}`);
    expect(log).toHaveLength(300);
    expect(log[0]).toBe("line 5");
    expect(log[299]).toBe("line 304");
  });
});
