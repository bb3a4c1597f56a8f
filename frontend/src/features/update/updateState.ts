import { NO_UPDATE, type UpdateInfo } from "./api/update";

export interface UpdateProgress {
  stage: string;
  downloaded: number;
  total: number;
  percent: number;
  message: string;
}

export const IDLE_PROGRESS: UpdateProgress = { stage: "idle", downloaded: 0, total: 0, percent: 0, message: "" };

const BUSY_STAGES = new Set(["preparing", "downloading", "downloaded", "handoff"]);

export interface UpdateState {
  checking: boolean;
  starting: boolean;
  open: boolean;
  error: string;
  info: UpdateInfo;
  progress: UpdateProgress;
}

export const INITIAL_UPDATE_STATE: UpdateState = {
  checking: false,
  starting: false,
  open: false,
  error: "",
  info: NO_UPDATE,
  progress: IDLE_PROGRESS,
};

export function updateInProgress(s: Pick<UpdateState, "starting" | "progress">): boolean {
  return s.starting || BUSY_STAGES.has(s.progress.stage);
}

export function forcedUpdatePending(info: UpdateInfo): boolean {
  return info.hasUpdate && info.force;
}

function num(v: unknown): number {
  const n = Number(v);
  return v === undefined || v === null || !Number.isFinite(n) ? 0 : n;
}

// One "updater:progress" event merged into the last progress: a missing
// stage keeps the previous one, missing numbers are 0.
export function mergeProgress(previous: UpdateProgress, payload: unknown): UpdateProgress {
  const p = (payload !== null && typeof payload === "object" ? payload : {}) as Record<string, unknown>;
  const stage = typeof p.stage === "string" && p.stage !== "" ? p.stage : previous.stage;
  return {
    stage,
    downloaded: num(p.downloaded),
    total: num(p.total),
    percent: num(p.percent),
    message: typeof p.message === "string" ? p.message : "",
  };
}
