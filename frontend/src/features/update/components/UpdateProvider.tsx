import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { getAppVersion, onBackendEvent } from "../../../lib/bridge";
import { failureMessage } from "../../../lib/errors";
import { checkUpdate, startUpdate as startUpdateCall } from "../api/update";
import { UpdateContext, type UpdateController } from "../updateContext";
import UpdateDialog from "./UpdateDialog";
import {
  INITIAL_UPDATE_STATE,
  forcedUpdatePending,
  mergeProgress,
  updateInProgress,
  type UpdateState,
} from "../updateState";

// Holds the update state for the whole page tree: a silent check at start,
// the progress events while it exists, and the dialog.
export default function UpdateProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const [state, setState] = useState<UpdateState>(INITIAL_UPDATE_STATE);
  const latest = useRef(state);
  latest.current = state;
  const mounted = useRef(true);
  const patch = useCallback((p: Partial<UpdateState> | ((s: UpdateState) => Partial<UpdateState>)) => {
    if (!mounted.current) return;
    setState((s) => ({ ...s, ...(typeof p === "function" ? p(s) : p) }));
  }, []);

  const checkForUpdate = useCallback(
    async ({ openDialog = false, silent = false }: { openDialog?: boolean; silent?: boolean } = {}) => {
      patch(silent ? { checking: true } : { checking: true, error: "" });
      try {
        // The version is only a fallback for the check's own.
        const [info, version] = await Promise.all([checkUpdate(), getAppVersion().catch(() => "")]);
        const merged = { ...info, currentVersion: info.currentVersion || version || "" };
        patch({ info: merged, ...(openDialog || forcedUpdatePending(merged) ? { open: true } : {}) });
      } catch (e) {
        if (!silent) patch({ error: failureMessage(e) || t("header.updateCheckFailed"), open: true });
      } finally {
        patch({ checking: false });
      }
    },
    [patch, t],
  );

  const openUpdateDialog = useCallback(async () => {
    patch({ open: true });
    await checkForUpdate({ openDialog: true });
  }, [patch, checkForUpdate]);

  const startUpdate = useCallback(async () => {
    const s = latest.current;
    if (!s.info.hasUpdate || s.starting) return;
    // Marked at once, so a second press before the next render is ignored.
    latest.current = { ...s, starting: true };
    patch({
      error: "",
      starting: true,
      progress: { stage: "preparing", downloaded: 0, total: 0, percent: 0, message: "" },
    });
    try {
      await startUpdateCall(s.info.url);
    } catch (e) {
      patch({ starting: false, error: failureMessage(e) || t("header.updateFailed") });
    }
  }, [patch, t]);

  const closeUpdateDialog = useCallback(() => {
    const s = latest.current;
    if (s.starting || forcedUpdatePending(s.info)) return;
    patch({ open: false, error: "" });
  }, [patch]);

  useEffect(() => {
    mounted.current = true;
    const off = onBackendEvent("updater:progress", (payload) => {
      patch((s) => {
        const progress = mergeProgress(s.progress, payload);
        if ((payload as { stage?: unknown } | null)?.stage !== "error") return { progress };
        return { progress, starting: false, error: progress.message || t("header.updateFailed") };
      });
    });
    void checkForUpdate({ silent: true });
    return () => {
      mounted.current = false;
      off();
    };
    // Once per provider: the start-up check and one subscription.
  }, []);

  const controller = useMemo<UpdateController>(
    () => ({
      ...state,
      updateInProgress: updateInProgress(state),
      openUpdateDialog,
      checkForUpdate,
      startUpdate,
      closeUpdateDialog,
    }),
    [state, openUpdateDialog, checkForUpdate, startUpdate, closeUpdateDialog],
  );

  return (
    <UpdateContext.Provider value={controller}>
      {children}
      <UpdateDialog />
    </UpdateContext.Provider>
  );
}
