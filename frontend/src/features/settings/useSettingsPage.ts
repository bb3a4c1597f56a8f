import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { getSettings, saveSettings } from "../../lib/bridge";
import { failureMessage } from "../../lib/errors";
import { listNetworkInterfaces, saveNetworkSettings, type NetworkInterface } from "./api/networkInterfaces";
import {
  EMPTY_DETAILS,
  bindingFromSettings,
  detailsOf,
  failedRestoreCount,
  networkRequest,
  partialRestoreMessage,
  pickInterface,
  sameDetails,
  sameEntry,
  validatePortRange,
  type BindingMode,
  type NetworkDetails,
} from "./settingsRules";

const SAVED_NOTICE_MS = 3000;

// State and actions of the settings page: the port range and the binding of
// local ports.
export function useSettingsPage() {
  const { t } = useTranslation();
  const alive = useRef(true);
  const [startPort, setStartPort] = useState("10000");
  const [portCount, setPortCount] = useState("1000");
  const [saved, setSaved] = useState({ startPort: "10000", portCount: "1000" });
  const [mode, setModeState] = useState<BindingMode>("auto");
  const [selected, setSelected] = useState<NetworkInterface | null>(null);
  const [details, setDetails] = useState<NetworkDetails>(EMPTY_DETAILS);
  const [interfaces, setInterfaces] = useState<NetworkInterface[]>([]);
  const [error, setError] = useState("");
  const [savedNotice, setSavedNotice] = useState(false);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const [fetching, setFetching] = useState(false);
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const loadSettings = useCallback(async () => {
    setLoading(true);
    setError("");
    try {
      const s = await getSettings();
      if (!alive.current) return;
      const start = String(s.startPort);
      const count = String(s.portCount);
      setStartPort(start);
      setPortCount(count);
      setSaved({ startPort: start, portCount: count });
      const b = bindingFromSettings(s);
      setModeState(b.mode);
      setSelected(b.selected);
      setDetails(b.details);
    } catch (e) {
      if (alive.current) setError(failureMessage(e) || t("ipPool.fetchFailed"));
    } finally {
      if (alive.current) setLoading(false);
    }
  }, [t]);

  const loadInterfaces = useCallback(async (showFetching: boolean) => {
    if (showFetching) setFetching(true);
    const list = await listNetworkInterfaces();
    if (!alive.current) return;
    setInterfaces(list);
    setFetching(false);
  }, []);

  useEffect(() => {
    alive.current = true;
    void loadSettings();
    void loadInterfaces(false);
    return () => {
      alive.current = false;
      clearTimeout(noticeTimer.current);
    };
    // Entry only.
  }, []);

  // The panel follows the mode: auto shows the system's default adapter,
  // manual the chosen one, re-found in a fresh list.
  useEffect(() => {
    const pick = pickInterface(mode, interfaces, selected);
    if (!pick) return;
    const moved = !selected || !sameEntry(pick, selected);
    if (moved) setSelected(pick);
    if (moved || !sameDetails(detailsOf(pick), details)) setDetails(detailsOf(pick));
  }, [mode, interfaces, selected, details]);

  const setMode = useCallback((m: BindingMode) => setModeState(m), []);

  const chooseInterface = useCallback(
    (i: NetworkInterface) => {
      if (mode !== "manual") return;
      setSelected(i);
      setDetails(detailsOf(i));
    },
    [mode],
  );

  const save = useCallback(async () => {
    setError("");
    setSavedNotice(false);
    const range = validatePortRange(startPort, portCount);
    if (!range) {
      setError(t("settings.portTip"));
      return;
    }
    setSaving(true);
    try {
      const s = await saveSettings(range.start, range.count);
      if (!alive.current) return;
      setSaved({ startPort: String(s.startPort), portCount: String(s.portCount) });
      const request = networkRequest(mode, selected, details);
      if (request) {
        const answer = await saveNetworkSettings(request);
        if (!alive.current) return;
        const failed = failedRestoreCount(answer);
        if (failed > 0) {
          setError(partialRestoreMessage(failed));
          return;
        }
      }
      setSavedNotice(true);
      clearTimeout(noticeTimer.current);
      noticeTimer.current = setTimeout(() => alive.current && setSavedNotice(false), SAVED_NOTICE_MS);
    } catch (e) {
      if (alive.current) setError(failureMessage(e) || t("ipPool.fetchFailed"));
    } finally {
      if (alive.current) setSaving(false);
    }
  }, [startPort, portCount, mode, selected, details, t]);

  const reset = useCallback(() => {
    setStartPort(saved.startPort);
    setPortCount(saved.portCount);
    setError("");
    setSavedNotice(false);
  }, [saved]);

  return {
    startPort,
    setStartPort,
    portCount,
    setPortCount,
    mode,
    setMode,
    selected,
    chooseInterface,
    details,
    interfaces,
    error,
    savedNotice,
    loading,
    saving,
    fetching,
    refreshInterfaces: () => void loadInterfaces(true),
    save: () => void save(),
    reset,
  };
}
