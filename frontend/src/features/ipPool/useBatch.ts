import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { detectForwardPorts } from "../../lib/bridge";
import { batchCreateForwards } from "./api/batchCreateForwards";
import {
  IDLE_PROGRESS,
  appendLog,
  checkTargets,
  chooseTargets,
  countLimit,
  runBatch,
  type BatchMode,
  type BatchProgress,
} from "./batch";
import type { PoolRow } from "./poolRows";
import type { ShowToast } from "../../components/Toast";

// The clipboard API where the page may use it, else the older copy command.
async function copyText(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      return;
    } catch {
      // Refused (no permission here): try the copy command below.
    }
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  document.body.appendChild(area);
  area.select();
  const ok = document.execCommand("copy");
  area.remove();
  if (!ok) throw new Error("copy refused");
}

// The batch dialog's state and its run.
export function useBatch(
  rows: readonly PoolRow[],
  selected: ReadonlySet<string>,
  removeSessions: (sessions: ReadonlySet<string>) => void,
  reloadPorts: () => void,
  showToast: ShowToast,
) {
  const { t } = useTranslation();
  const alive = useRef(true);
  const [open, setOpen] = useState(false);
  const [mode, setMode] = useState<BatchMode>("count");
  const [countInput, setCountInput] = useState("");
  const [running, setRunning] = useState(false);
  const runningRef = useRef(false);
  const [progress, setProgress] = useState<BatchProgress>(IDLE_PROGRESS);
  const [logs, setLogs] = useState<string[]>([]);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const reset = () => {
    setLogs([]);
    setProgress({ ...IDLE_PROGRESS, statusText: t("ipPool.batchIdleStatus") });
  };

  const openByCount = () => {
    setMode("count");
    setCountInput(String(countLimit(rows.length)));
    reset();
    setOpen(true);
  };

  const openForSelection = () => {
    setMode("selected");
    reset();
    setOpen(true);
  };

  const close = () => {
    if (!runningRef.current) setOpen(false);
  };

  const start = useCallback(async () => {
    if (runningRef.current) return;
    const chosen = chooseTargets(mode, rows, selected, countInput, t);
    if ("refusal" in chosen) return showToast(chosen.refusal.severity, chosen.refusal.message);
    const checked = checkTargets(chosen.targets, t);
    if ("refusal" in checked) return showToast(checked.refusal.severity, checked.refusal.message);

    runningRef.current = true;
    setRunning(true);
    setLogs([]);
    const outcome = await runBatch(
      checked.targets,
      { detectForwardPorts, batchCreateForwards },
      {
        log: (line) => alive.current && setLogs((prev) => appendLog(prev, line)),
        progress: (p) => alive.current && setProgress(p),
      },
      t,
    );
    runningRef.current = false;
    if (!alive.current) return;
    setRunning(false);
    if (outcome.created) {
      removeSessions(new Set(outcome.usedSessions));
      reloadPorts();
    }
    showToast(outcome.toast.severity, outcome.toast.message);
  }, [countInput, mode, reloadPorts, removeSessions, rows, selected, showToast, t]);

  const copyLogs = useCallback(async () => {
    try {
      await copyText(logs.join("\n"));
      showToast("success", t("ipPool.batchCopyLogsSuccess"));
    } catch {
      showToast("error", t("ipPool.batchCopyLogsFailed"));
    }
  }, [logs, showToast, t]);

  return {
    open,
    mode,
    countInput,
    setCountInput,
    countMax: countLimit(rows.length),
    running,
    progress,
    logs,
    openByCount,
    openForSelection,
    close,
    start,
    copyLogs,
  };
}
