import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { listProgramRuns, listPrograms, type Program, type ProgramRun } from "./bridge";
import type { ShowToast } from "../components/Toast";
import { failureMessage } from "./errors";

// The imported programs and the running ones, each loaded on request. A
// failed load keeps the previous list and is shown through `showToast`; answers
// that arrive after the page has gone are dropped.
export function useProgramLists(showToast: ShowToast) {
  const { t } = useTranslation();
  const alive = useRef(true);
  const [programs, setPrograms] = useState<Program[]>([]);
  const [runs, setRuns] = useState<ProgramRun[]>([]);
  const [programsLoading, setProgramsLoading] = useState(false);
  const [runsLoading, setRunsLoading] = useState(false);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const loadPrograms = useCallback(async () => {
    setProgramsLoading(true);
    try {
      const list = await listPrograms();
      if (alive.current) setPrograms(list);
    } catch (e) {
      showToast("error", failureMessage(e) || t("programProxy.loadFailed"));
    } finally {
      if (alive.current) setProgramsLoading(false);
    }
  }, [showToast, t]);

  const loadRuns = useCallback(async () => {
    setRunsLoading(true);
    try {
      const list = await listProgramRuns();
      if (alive.current) setRuns(list);
    } catch (e) {
      showToast("error", failureMessage(e) || t("programProxy.loadRunFailed"));
    } finally {
      if (alive.current) setRunsLoading(false);
    }
  }, [showToast, t]);

  return { programs, setPrograms, programsLoading, loadPrograms, runs, setRuns, runsLoading, loadRuns };
}
