import type { AlertColor } from "@mui/material/Alert";
import type { DetectedPorts, ForwardSource } from "../../lib/bridge";
import type { BatchResult } from "./api/batchCreateForwards";
import { poolActionErrorMessage, toErrorText, type Translate } from "../../lib/errors";
import { batchItem, type PoolRow } from "./poolRows";

// Batch forwarding of pool rows: which rows, and the run itself with its
// phases, progress and log, apart from any screen.

export const BATCH_MAX = 100;
export const BATCH_LOG_LIMIT = 300;

export type BatchMode = "count" | "selected";
export type BatchPhase = "prepare" | "allocate_ports" | "starting" | "finished";

export interface BatchProgress {
  phase: BatchPhase;
  total: number;
  done: number;
  percent: number;
  statusText: string;
  hasError: boolean;
}

export const IDLE_PROGRESS: BatchProgress = {
  phase: "prepare",
  total: 0,
  done: 0,
  percent: 0,
  statusText: "",
  hasError: false,
};

export interface BatchToast {
  severity: AlertColor;
  message: string;
}

// The log keeps its newest lines only.
export function appendLog(lines: readonly string[], line: string): string[] {
  const next = [...lines, line];
  return next.length > BATCH_LOG_LIMIT ? next.slice(next.length - BATCH_LOG_LIMIT) : next;
}

// The largest count a batch by count may ask for.
export function countLimit(rowCount: number): number {
  return Math.min(BATCH_MAX, rowCount);
}

// The rows a batch would forward, or the warning that refuses it.
export function chooseTargets(
  mode: BatchMode,
  rows: readonly PoolRow[],
  selected: ReadonlySet<string>,
  countInput: string,
  t: Translate,
): { targets: PoolRow[] } | { refusal: BatchToast } {
  if (mode === "selected") return { targets: rows.filter((r) => selected.has(r.id)) };
  const max = countLimit(rows.length);
  const s = countInput.trim();
  const n = Number(s);
  if (s === "" || !Number.isInteger(n) || n < 1 || n > max) {
    return { refusal: { severity: "warning", message: t("ipPool.batchCountInvalid", { max }) } };
  }
  return { targets: rows.slice(0, n) };
}

// Only rows that can be forwarded take part; more than the limit is refused
// before anything starts.
export function checkTargets(targets: readonly PoolRow[], t: Translate): { targets: PoolRow[] } | { refusal: BatchToast } {
  const usable = targets.filter((r) => r.id && r.session && r.exitIp);
  if (usable.length === 0) return { refusal: { severity: "warning", message: t("ipPool.batchNoTargets") } };
  if (usable.length > BATCH_MAX) {
    return { refusal: { severity: "error", message: t("ipPool.batchMaxLimit", { max: BATCH_MAX }) } };
  }
  return { targets: usable };
}

const EXTRACT_FAILED = /session\s+\S+\s+extract\s+failed/i;

// The reason shown for one failed item.
export function batchFailureReason(reason: string, t: Translate): string {
  if (reason.trim() === "") return t("ipPool.batchUnknownError");
  if (EXTRACT_FAILED.test(reason)) return t("ipPool.batchExtractItemFailed");
  return poolActionErrorMessage(reason, t);
}

export interface BatchCalls {
  detectForwardPorts(): Promise<DetectedPorts>;
  batchCreateForwards(items: ForwardSource[]): Promise<BatchResult>;
}

export interface BatchReport {
  log(line: string): void;
  progress(p: BatchProgress): void;
}

export interface BatchOutcome {
  // Sessions whose rows have been forwarded and leave the list.
  usedSessions: string[];
  // Whether the run got as far as creating forwards (the ports changed).
  created: boolean;
  toast: BatchToast;
}

function percentOf(done: number, total: number): number {
  return total > 0 ? Math.floor((done / total) * 100) : 0;
}

// Runs one batch over checked targets.
export async function runBatch(
  targets: readonly PoolRow[],
  calls: BatchCalls,
  report: BatchReport,
  t: Translate,
): Promise<BatchOutcome> {
  const n = targets.length;
  const progress = (p: Omit<BatchProgress, "total"> & { total?: number }) => report.progress({ total: n, ...p });
  try {
    progress({ phase: "prepare", done: 0, percent: 0, statusText: t("ipPool.batchPreparing", { total: n }), hasError: false });
    report.log(t("ipPool.batchPrepareLog", { total: n }));

    progress({ phase: "allocate_ports", done: 0, percent: 10, statusText: t("ipPool.batchCheckingPorts"), hasError: false });
    const ports = await calls.detectForwardPorts();
    const available = ports.availablePorts.length;
    report.log(t("ipPool.batchPortRangeLog", { start: ports.startPort, end: ports.endPort }));
    report.log(t("ipPool.batchPortCapacityLog", { available, need: n }));
    if (available < n) {
      report.log(t("ipPool.batchPortInsufficientLog"));
      progress({ phase: "finished", done: 0, percent: 0, statusText: t("ipPool.batchTerminated"), hasError: true });
      return {
        usedSessions: [],
        created: false,
        toast: { severity: "error", message: t("ipPool.batchPortInsufficient", { available, need: n }) },
      };
    }

    report.log(t("ipPool.batchExtractingLog"));
    progress({
      phase: "starting",
      done: 0,
      percent: 15,
      statusText: t("ipPool.batchStartingStatus", { done: 0, total: n, port: "-" }),
      hasError: false,
    });
    const result = await calls.batchCreateForwards(targets.map(batchItem));
    report.log(t("ipPool.batchExtractSummaryLog", { success: result.success.length, failed: result.failed.length }));

    let done = 0;
    const usedSessions: string[] = [];
    const step = (port: string | number) =>
      progress({
        phase: "starting",
        done,
        percent: percentOf(done, n),
        statusText: t("ipPool.batchStartingStatus", { done, total: n, port }),
        hasError: false,
      });
    for (const f of result.success) {
      done += 1;
      report.log(t("ipPool.batchStartSuccessLog", { port: f.localPort }));
      step(f.localPort);
      if (f.session) usedSessions.push(f.session);
    }
    for (const f of result.failed) {
      done += 1;
      const port = f.port > 0 ? f.port : "-";
      report.log(t("ipPool.batchStartFailedLog", { port, reason: batchFailureReason(f.reason, t) }));
      step(port);
    }
    let failed = result.failed.length;
    const missing = n - done;
    if (missing > 0) {
      failed += missing;
      report.log(t("ipPool.batchMissingResultLog", { count: missing }));
    }
    const success = result.success.length;
    progress({
      phase: "finished",
      done: n,
      percent: 100,
      statusText: t("ipPool.batchFinishedStatus", { success, failed }),
      hasError: false,
    });
    report.log(t("ipPool.batchFinishedLog", { success, failed }));
    return {
      usedSessions,
      created: true,
      toast: { severity: failed > 0 ? "warning" : "success", message: t("ipPool.batchFinishedToast", { success, failed }) },
    };
  } catch (e) {
    const reason = batchFailureReason(toErrorText(e), t);
    report.log(t("ipPool.batchUnexpectedErrorLog", { reason }));
    progress({ phase: "finished", done: 0, percent: 0, statusText: t("ipPool.batchFailedStatus"), hasError: true });
    return { usedSessions: [], created: false, toast: { severity: "error", message: reason } };
  }
}
