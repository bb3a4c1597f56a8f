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

  // One load of either list: the flag while it runs, the list or the toast.
  const load = useCallback(
    async <T,>(fetch: () => Promise<T[]>, set: (list: T[]) => void, setLoading: (busy: boolean) => void, failKey: string) => {
      setLoading(true);
      try {
        const list = await fetch();
        if (alive.current) set(list);
      } catch (e) {
        showToast("error", failureMessage(e) || t(failKey));
      } finally {
        if (alive.current) setLoading(false);
      }
    },
    [showToast, t],
  );
  const loadPrograms = useCallback(
    () => load(listPrograms, setPrograms, setProgramsLoading, "programProxy.loadFailed"),
    [load],
  );
  const loadRuns = useCallback(() => load(listProgramRuns, setRuns, setRunsLoading, "programProxy.loadRunFailed"), [load]);

  return { programs, setPrograms, programsLoading, loadPrograms, runs, setRuns, runsLoading, loadRuns };
}
