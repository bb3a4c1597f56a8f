import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useKeyedToast } from "../../components/Toast";
import { queryMyIPs, releaseForward, startProgram, type Forward } from "../../lib/bridge";
import { failureMessage, runErrorMessage, toErrorText } from "../../lib/errors";
import { useProgramLists } from "../../lib/useProgramLists";
import { listForwardsWithTraffic, type ForwardWithTraffic } from "./api/listForwardsWithTraffic";
import { copyText } from "./copyText";
import {
  collectMyIPRows,
  forwardAddress,
  keepListed,
  onlineResults,
  startThroughForward,
  type OnlineResults,
} from "./forwardRules";

export interface ContextMenuState {
  x: number;
  y: number;
  forward: ForwardWithTraffic;
}

// State and actions of the forwards page. The lists load on entry and on
// request; answers that arrive after the page has gone are dropped.
export function useForwardsPage() {
  const { t } = useTranslation();
  const alive = useRef(true);
  const [forwards, setForwards] = useState<ForwardWithTraffic[]>([]);
  const [online, setOnline] = useState<OnlineResults>(new Map());
  const [forwardsLoading, setForwardsLoading] = useState(false);
  const [checking, setChecking] = useState(false);
  const [startingProgram, setStartingProgram] = useState("");
  const [details, setDetails] = useState<ForwardWithTraffic | null>(null);
  const [detailsProgram, setDetailsProgram] = useState("");
  const [releaseTarget, setReleaseTarget] = useState<ForwardWithTraffic | null>(null);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [releasing, setReleasing] = useState(false);
  const [menu, setMenu] = useState<ContextMenuState | null>(null);
  const { toast, showToast, closeToast } = useKeyedToast();
  const checkingRef = useRef(false);
  const startingRef = useRef(false);

  const { programs, programsLoading, loadPrograms, runs, runsLoading, loadRuns } = useProgramLists(showToast);

  const loadForwards = useCallback(async () => {
    setForwardsLoading(true);
    try {
      const list = await listForwardsWithTraffic();
      if (!alive.current) return;
      setForwards(list);
      setOnline((prev) => keepListed(prev, list));
    } catch (e) {
      showToast("error", failureMessage(e) || t("forwards.fetchFailed"));
    } finally {
      if (alive.current) setForwardsLoading(false);
    }
  }, [showToast, t]);

  useEffect(() => {
    alive.current = true;
    void loadForwards();
    void loadPrograms();
    void loadRuns();
    return () => {
      alive.current = false;
    };
    // Entry only.
  }, []);

  const refresh = useCallback(() => {
    void loadForwards();
    void loadRuns();
  }, [loadForwards, loadRuns]);

  const checkOnline = useCallback(async () => {
    if (checkingRef.current || forwards.length === 0) return;
    checkingRef.current = true;
    setChecking(true);
    try {
      const rows = await collectMyIPRows((page, pageSize) => queryMyIPs({ page, pageSize }));
      if (alive.current) setOnline(onlineResults(forwards, rows));
    } catch (e) {
      showToast("error", failureMessage(e) || t("forwards.fetchFailed"));
    } finally {
      checkingRef.current = false;
      if (alive.current) setChecking(false);
    }
  }, [forwards, showToast, t]);

  const copyAddress = useCallback(
    async (f: Forward) => {
      try {
        await copyText(forwardAddress(f));
        showToast("success", t("forwards.copySuccess"));
      } catch (e) {
        showToast("error", failureMessage(e) || t("forwards.copy"));
      }
    },
    [showToast, t],
  );

  const askRelease = useCallback((f: ForwardWithTraffic) => {
    setReleaseTarget(f);
    setConfirmOpen(true);
  }, []);

  const cancelRelease = useCallback(() => setConfirmOpen(false), []);

  const confirmRelease = useCallback(async () => {
    if (!releaseTarget || releasing) return;
    setReleasing(true);
    try {
      await releaseForward(releaseTarget.localPort);
      if (!alive.current) return;
      showToast("success", t("forwards.releaseSuccess"));
      setConfirmOpen(false);
      setDetails(null);
      setReleaseTarget(null);
      void loadForwards();
      void loadRuns();
    } catch (e) {
      showToast("error", failureMessage(e) || t("forwards.releaseFailed"));
    } finally {
      if (alive.current) setReleasing(false);
    }
  }, [releaseTarget, releasing, showToast, t, loadForwards, loadRuns]);

  const startOn = useCallback(
    async (f: Forward | null | undefined, programId: string) => {
      if (!f || !programId || startingRef.current) return;
      startingRef.current = true;
      setStartingProgram(programId);
      try {
        await startProgram(startThroughForward(programId, f));
        showToast("success", t("programProxy.startSuccess"));
        void loadRuns();
      } catch (e) {
        showToast("error", runErrorMessage(toErrorText(e), t));
      } finally {
        startingRef.current = false;
        if (alive.current) setStartingProgram("");
      }
    },
    [showToast, t, loadRuns],
  );

  const startFromMenu = useCallback(
    async (programId: string) => {
      const f = menu?.forward;
      await startOn(f, programId);
      if (alive.current) setMenu(null);
    },
    [menu, startOn],
  );

  const startFromDetails = useCallback(async () => {
    if (!details) return;
    if (!detailsProgram) {
      showToast("warning", t("ipPool.selectProgram"));
      return;
    }
    if (!programs.some((p) => p.id === detailsProgram)) {
      showToast("error", t("programProxy.unknownProgram"));
      return;
    }
    await startOn(details, detailsProgram);
  }, [details, detailsProgram, programs, showToast, t, startOn]);

  const openDetails = useCallback(
    (f: ForwardWithTraffic) => {
      setDetails(f);
      setReleaseTarget(f);
      setDetailsProgram("");
      void loadPrograms();
      void loadRuns();
    },
    [loadPrograms, loadRuns],
  );

  const closeDetails = useCallback(() => setDetails(null), []);

  return {
    forwards,
    programs,
    runs,
    online,
    forwardsLoading,
    programsLoading,
    runsLoading,
    checking,
    startingProgram,
    details,
    detailsProgram,
    setDetailsProgram,
    releaseTarget,
    confirmOpen,
    releasing,
    menu,
    setMenu,
    toast,
    closeToast,
    refresh,
    loadPrograms,
    checkOnline,
    copyAddress,
    askRelease,
    cancelRelease,
    confirmRelease,
    startFromMenu,
    startFromDetails,
    openDetails,
    closeDetails,
  };
}

export type ForwardsPageState = ReturnType<typeof useForwardsPage>;
