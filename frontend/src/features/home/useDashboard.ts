import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  EMPTY_LOCAL_NETWORK,
  getBalance,
  getLocalNetwork,
  getSettings,
  listForwards,
  listProgramRuns,
  queryMyIPs,
  type LocalNetwork,
} from "../../lib/bridge";
import { failureMessage } from "../../lib/errors";

// The service dashboard's page for buying more IPs.
export const RECHARGE_URL = "https://dashboard.ostrel.net/proxy/residential-ip";

export interface PortRange {
  first: number;
  last: number;
}

// The figures of the home page. Six loads at entry; each is dropped once the
// page has gone. Only the balance reports a failure.
export function useDashboard() {
  const { t } = useTranslation();
  const alive = useRef(true);
  const [balance, setBalance] = useState(0);
  const [balanceLoading, setBalanceLoading] = useState(false);
  const [balanceError, setBalanceError] = useState("");
  const [network, setNetwork] = useState<LocalNetwork>(EMPTY_LOCAL_NETWORK);
  const [portRange, setPortRange] = useState<PortRange>({ first: 10000, last: 10999 });
  const [activeRuns, setActiveRuns] = useState(0);
  const [forwards, setForwards] = useState(0);
  const [myIps, setMyIps] = useState(0);

  const when = <T>(p: Promise<T>, apply: (v: T) => void, onFailure?: (e: unknown) => void) =>
    p.then(
      (v) => alive.current && apply(v),
      (e: unknown) => alive.current && onFailure?.(e),
    );

  const loadSettings = useCallback(() => {
    void when(getSettings(), (s) => setPortRange({ first: s.startPort, last: s.startPort + s.portCount - 1 }));
  }, []);

  const loadBalance = useCallback(() => {
    setBalanceLoading(true);
    setBalanceError("");
    void when(
      getBalance(),
      (b) => setBalance(b.surplus),
      (e) => setBalanceError(failureMessage(e) || t("home.balanceFetchFailed")),
    ).finally(() => alive.current && setBalanceLoading(false));
  }, [t]);

  const loadCounts = useCallback(() => {
    void when(listProgramRuns(), (runs) => setActiveRuns(runs.length));
    void when(listForwards(), (list) => setForwards(list.length));
    void when(queryMyIPs({ page: 1, pageSize: 20 }), (page) => setMyIps(page.totalAll || page.results.length));
  }, []);

  useEffect(() => {
    alive.current = true;
    loadSettings();
    loadBalance();
    void when(getLocalNetwork(), setNetwork, () => setNetwork(EMPTY_LOCAL_NETWORK));
    loadCounts();
    return () => {
      alive.current = false;
    };
    // Entry only; the language does not reload the figures.
  }, []);

  const refresh = useCallback(() => {
    loadBalance();
    loadCounts();
  }, [loadBalance, loadCounts]);

  return {
    balance,
    balanceLoading,
    balanceError,
    network,
    portRange,
    activeRuns,
    forwards,
    myIps,
    refresh,
    refreshPortRange: loadSettings,
  };
}
