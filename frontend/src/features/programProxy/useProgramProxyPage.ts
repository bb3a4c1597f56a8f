import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useKeyedToast } from "../../components/Toast";
import {
  autoImportPrograms,
  clearProgramCache,
  createForward,
  deleteProgram,
  importProgramByDialog,
  listForwards,
  queryIPPool,
  queryIPPoolRegions,
  queryMyIPs,
  releaseForward,
  startProgram,
  stopProgram,
  stopProgramRun,
  type Program,
} from "../../lib/bridge";
import { failureMessage, importErrorMessage, programErrorMessage, toErrorText } from "../../lib/errors";
import { useProgramLists } from "../../lib/useProgramLists";
import {
  EMPTY_REGION_FILTER,
  forwardCandidates,
  myIpCandidates,
  poolCandidates,
  startBehindProxy,
  toRegionNodes,
  type Candidate,
  type ProxyTab,
  type RegionFilter,
  type RegionNode,
} from "./programRules";

export type CandidateLists = Record<ProxyTab, Candidate[]>;
export type Selections = Record<ProxyTab, string>;

const NO_CANDIDATES: CandidateLists = { ip_pool: [], my_ip: [], forward: [] };
const NO_SELECTION: Selections = { ip_pool: "", my_ip: "", forward: "" };

export interface StartDialogState {
  program: Program;
  tab: ProxyTab;
  candidates: CandidateLists;
  selected: Selections;
}

// The text of a failure as the import shows it: its message, else the value.
function importFailureText(e: unknown): string {
  return failureMessage(e) || (typeof e === "string" ? e : toErrorText(e));
}

// State and actions of the program proxy page.
export function useProgramProxyPage() {
  const { t } = useTranslation();
  const alive = useRef(true);
  const [autoImporting, setAutoImporting] = useState(false);
  const [dialog, setDialog] = useState<StartDialogState | null>(null);
  const [filter, setFilter] = useState<RegionFilter>(EMPTY_REGION_FILTER);
  const [regions, setRegions] = useState<RegionNode[] | null>(null);
  const [regionsLoading, setRegionsLoading] = useState(false);
  const [sourcesLoading, setSourcesLoading] = useState(false);
  const [starting, setStarting] = useState(false);
  const { toast, showToast, closeToast } = useKeyedToast();
  const startingRef = useRef(false);
  // Only the newest load of the proxy sources is applied.
  const sourcesSeq = useRef(0);

  const { programs, setPrograms, loadPrograms, runs, setRuns, runsLoading, loadRuns } = useProgramLists(showToast);

  useEffect(() => {
    alive.current = true;
    void loadPrograms();
    void loadRuns();
    return () => {
      alive.current = false;
    };
    // Entry only.
  }, []);

  const importByDialog = useCallback(async () => {
    try {
      const p = await importProgramByDialog();
      if (!alive.current || !p.id) return;
      setPrograms((list) => [p, ...list.filter((x) => x.id !== p.id)]);
      showToast("success", t("programProxy.addSuccess"));
    } catch (e) {
      const text = importFailureText(e);
      // The user closed the file dialog.
      if (text.includes("no file selected")) return;
      showToast("warning", importErrorMessage(text, t));
    }
  }, [showToast, t]);

  const autoImport = useCallback(async () => {
    if (autoImporting) return;
    setAutoImporting(true);
    try {
      const r = await autoImportPrograms();
      await loadPrograms();
      if (r.imported.length > 0) {
        showToast("success", t("programProxy.autoImportSuccess", { imported: r.imported.length, skipped: r.skipped.length }));
      } else if (r.skipped.length > 0) {
        showToast("info", t("programProxy.autoImportSkippedOnly", { count: r.skipped.length }));
      } else {
        showToast("info", t("programProxy.autoImportNothing"));
      }
    } catch (e) {
      showToast("warning", importErrorMessage(toErrorText(e), t));
    } finally {
      if (alive.current) setAutoImporting(false);
    }
  }, [autoImporting, loadPrograms, showToast, t]);

  const loadSources = useCallback(
    async (f: RegionFilter) => {
      const seq = ++sourcesSeq.current;
      setSourcesLoading(true);
      try {
        const [pool, myIps, forwards] = await Promise.all([
          queryIPPool({ country: f.country, state: f.state, city: f.city, asn: "", page: 1, pageSize: 100 }),
          queryMyIPs({ page: 1, pageSize: 100 }),
          listForwards(),
        ]);
        if (!alive.current || seq !== sourcesSeq.current) return;
        const candidates: CandidateLists = {
          ip_pool: poolCandidates(pool),
          my_ip: myIpCandidates(myIps.results, forwards),
          forward: forwardCandidates(forwards),
        };
        setDialog((d) => (d ? { ...d, candidates } : d));
      } catch (e) {
        if (seq === sourcesSeq.current) showToast("error", failureMessage(e) || t("programProxy.loadProxySourceFailed"));
      } finally {
        if (alive.current && seq === sourcesSeq.current) setSourcesLoading(false);
      }
    },
    [showToast, t],
  );

  const loadRegions = useCallback(async () => {
    if (regions !== null) return;
    setRegionsLoading(true);
    try {
      const answer = await queryIPPoolRegions();
      if (alive.current) setRegions(toRegionNodes(answer));
    } catch (e) {
      console.error("Failed to fetch regions:", e);
    } finally {
      if (alive.current) setRegionsLoading(false);
    }
  }, [regions]);

  const openStart = useCallback(
    (program: Program) => {
      setDialog({ program, tab: "ip_pool", candidates: NO_CANDIDATES, selected: NO_SELECTION });
      void loadRegions();
      void loadSources(filter);
    },
    [filter, loadRegions, loadSources],
  );

  const closeStart = useCallback(() => setDialog(null), []);

  const setTab = useCallback((tab: ProxyTab) => setDialog((d) => (d ? { ...d, tab } : d)), []);

  const select = useCallback(
    (tab: ProxyTab, id: string) => setDialog((d) => (d ? { ...d, selected: { ...d.selected, [tab]: id } } : d)),
    [],
  );

  // Choosing a country clears the state and city below it, a state the city.
  const changeFilter = useCallback((level: keyof RegionFilter, value: string) => {
    setFilter((f) => {
      if (level === "country") return { country: value, state: "", city: "" };
      if (level === "state") return { ...f, state: value, city: "" };
      return { ...f, city: value };
    });
  }, []);

  const search = useCallback(() => void loadSources(filter), [filter, loadSources]);

  const resetFilter = useCallback(() => {
    setFilter(EMPTY_REGION_FILTER);
    void loadSources(EMPTY_REGION_FILTER);
  }, [loadSources]);

  const start = useCallback(async () => {
    if (!dialog || startingRef.current) return;
    startingRef.current = true;
    setStarting(true);
    const { program, tab, candidates, selected } = dialog;
    const chosen = candidates[tab].find((c) => c.id === selected[tab]);
    try {
      await startBehindProxy(
        { createForward, releaseForward, startProgram },
        program.id,
        tab,
        chosen,
        t("programProxy.selectProxyFirst"),
      );
      if (!alive.current) return;
      void loadRuns();
      setDialog(null);
      showToast("success", t("programProxy.startSuccess"));
    } catch (e) {
      showToast("error", programErrorMessage(toErrorText(e), t));
    } finally {
      startingRef.current = false;
      if (alive.current) setStarting(false);
    }
  }, [dialog, loadRuns, showToast, t]);

  const stop = useCallback(
    async (programId: string) => {
      try {
        await stopProgram(programId);
        void loadRuns();
        showToast("success", t("programProxy.stopSuccess"));
      } catch (e) {
        showToast("error", programErrorMessage(toErrorText(e), t));
      }
    },
    [loadRuns, showToast, t],
  );

  const clearCache = useCallback(
    async (programId: string) => {
      try {
        await clearProgramCache(programId);
        showToast("success", t("programProxy.cacheCleared"));
      } catch (e) {
        showToast("error", programErrorMessage(toErrorText(e), t));
      }
    },
    [showToast, t],
  );

  const remove = useCallback(
    async (programId: string) => {
      try {
        await deleteProgram(programId);
        if (!alive.current) return;
        setPrograms((list) => list.filter((p) => p.id !== programId));
        setRuns((list) => list.filter((r) => r.programId !== programId));
        showToast("success", t("programProxy.deleteSuccess"));
      } catch (e) {
        showToast("error", failureMessage(e) || t("programProxy.deleteFailed"));
      }
    },
    [showToast, t],
  );

  const stopRun = useCallback(
    async (runId: string) => {
      try {
        await stopProgramRun(runId);
        void loadRuns();
        showToast("success", t("programProxy.stopSuccess"));
      } catch (e) {
        showToast("error", programErrorMessage(toErrorText(e), t));
      }
    },
    [loadRuns, showToast, t],
  );

  return {
    programs,
    runs,
    runsLoading,
    autoImporting,
    dialog,
    filter,
    regions,
    regionsLoading,
    sourcesLoading,
    starting,
    toast,
    closeToast,
    loadRuns: () => void loadRuns(),
    importByDialog: () => void importByDialog(),
    autoImport: () => void autoImport(),
    openStart,
    closeStart,
    setTab,
    select,
    changeFilter,
    search,
    resetFilter,
    start: () => void start(),
    stop,
    clearCache,
    remove,
    stopRun,
  };
}

export type ProgramProxyPageState = ReturnType<typeof useProgramProxyPage>;
