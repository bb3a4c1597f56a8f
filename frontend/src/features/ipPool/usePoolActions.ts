import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  createForward,
  detectForwardPorts,
  listPrograms,
  releaseForward,
  startProgram,
  type Forward,
  type Program,
} from "../../lib/bridge";
import { poolActionErrorMessage, toErrorText } from "../../lib/errors";
import { forwardRequest, startRequest, type PoolRow } from "./poolRows";
import type { ShowToast } from "../../components/Toast";

// The free local ports and the imported programs the pool page offers, and
// the two actions on one row: forward it to a port, or start a program
// through a new forward.
export function usePoolActions(showToast: ShowToast, removeRow: (row: PoolRow) => void) {
  const { t } = useTranslation();
  const alive = useRef(true);
  const [ports, setPorts] = useState<number[]>([]);
  const [portsLoading, setPortsLoading] = useState(false);
  const [programs, setPrograms] = useState<Program[]>([]);
  const [programsLoading, setProgramsLoading] = useState(false);
  const [startingProgramId, setStartingProgramId] = useState("");
  const portsSeq = useRef(0);
  const programsSeq = useRef(0);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const loadPorts = useCallback(async () => {
    const mine = ++portsSeq.current;
    setPortsLoading(true);
    try {
      const detected = await detectForwardPorts();
      if (alive.current && mine === portsSeq.current) setPorts(detected.availablePorts.filter((p) => p > 0));
    } catch {
      if (alive.current && mine === portsSeq.current) setPorts([]);
    } finally {
      if (alive.current && mine === portsSeq.current) setPortsLoading(false);
    }
  }, []);

  const loadPrograms = useCallback(async () => {
    const mine = ++programsSeq.current;
    setProgramsLoading(true);
    try {
      const list = await listPrograms();
      if (alive.current && mine === programsSeq.current) setPrograms(list);
    } catch {
      // The previous list stays.
    } finally {
      if (alive.current && mine === programsSeq.current) setProgramsLoading(false);
    }
  }, []);

  const failed = useCallback((e: unknown) => showToast("error", poolActionErrorMessage(toErrorText(e), t)), [showToast, t]);

  // True when the forward was created.
  const forwardRow = useCallback(
    async (row: PoolRow, port: number): Promise<boolean> => {
      try {
        await createForward(forwardRequest(row, port));
        if (!alive.current) return true;
        showToast("success", `${t("ipPool.forwardingTo")} ${port}`);
        removeRow(row);
        void loadPorts();
        return true;
      } catch (e) {
        if (alive.current) failed(e);
        return false;
      }
    },
    [failed, loadPorts, removeRow, showToast, t],
  );

  // A new forward on a port the program picks, then the program on it; a
  // forward whose program did not start is released again.
  const startProgramFor = useCallback(
    async (row: PoolRow, program: Program): Promise<boolean> => {
      if (!row.session || !row.exitIp) return false;
      setStartingProgramId(program.id);
      let created: Forward | undefined;
      try {
        created = await createForward(forwardRequest(row, 0));
        await startProgram(startRequest(program.id, created, row));
        if (!alive.current) return true;
        showToast("success", `${t("ipPool.proxyingTo")} ${program.name || program.fileName || "-"}`);
        removeRow(row);
        return true;
      } catch (e) {
        if (created) void releaseForward(created.localPort).catch(() => undefined);
        if (alive.current) failed(e);
        return false;
      } finally {
        if (alive.current) setStartingProgramId("");
      }
    },
    [failed, removeRow, showToast, t],
  );

  return {
    ports,
    portsLoading,
    programs,
    programsLoading,
    startingProgramId,
    loadPorts,
    loadPrograms,
    forwardRow,
    startProgramFor,
  };
}
