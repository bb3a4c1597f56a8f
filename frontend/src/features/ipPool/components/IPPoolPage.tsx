import PlaylistAddCheckIcon from "@mui/icons-material/PlaylistAddCheck";
import RefreshIcon from "@mui/icons-material/Refresh";
import DynamicFeedIcon from "@mui/icons-material/DynamicFeed";
import Box from "@mui/material/Box";
import Portal from "@mui/material/Portal";
import Button from "@mui/material/Button";
import CircularProgress from "@mui/material/CircularProgress";
import Stack from "@mui/material/Stack";
import Typography from "@mui/material/Typography";
import type { AlertColor } from "@mui/material/Alert";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import Toast, { CLOSED_TOAST, type ToastState } from "../../../components/Toast";
import { parsePort, smallestPort } from "../../../lib/ports";
import { NO_FILTERS, type PoolFilters, type PoolRow } from "../poolRows";
import { useBatch } from "../useBatch";
import { usePoolActions } from "../usePoolActions";
import { usePoolList } from "../usePoolList";
import { usePoolOptions } from "../usePoolOptions";
import BatchDialog from "./BatchDialog";
import PoolContextMenu, { type PoolMenuState } from "./PoolContextMenu";
import PoolDetailsDialog, { type PoolDetailsState } from "./PoolDetailsDialog";
import PoolFilterBar from "./PoolFilterBar";
import PoolTable from "./PoolTable";

const TOAST_MS = 4000;

export default function IPPoolPage() {
  const { t } = useTranslation();
  const [toast, setToast] = useState<ToastState>(CLOSED_TOAST);
  // Each toast is a new element: one raised while a dialog is open then
  // comes after the dialog and stays visible to assistive technology.
  const [toastKey, setToastKey] = useState(0);
  const showToast = useCallback((severity: AlertColor, message: string) => {
    setToastKey((k) => k + 1);
    setToast({ open: true, severity, message });
  }, []);

  const scrollerRef = useRef<HTMLDivElement | null>(null);
  const list = usePoolList(scrollerRef, showToast);
  const [filters, setFilters] = useState<PoolFilters>(NO_FILTERS);
  const options = usePoolOptions(filters, showToast);

  const removeRow = useCallback((row: PoolRow) => list.removeRows((r) => r.id !== row.id), [list.removeRows]);
  const actions = usePoolActions(showToast, removeRow);

  const removeSessions = useCallback(
    (sessions: ReadonlySet<string>) => list.removeRows((r) => !sessions.has(r.session)),
    [list.removeRows],
  );
  const batch = useBatch(list.rows, list.selected, removeSessions, actions.loadPorts, showToast);

  const [menu, setMenu] = useState<PoolMenuState | null>(null);
  const [menuForwarding, setMenuForwarding] = useState(false);
  const [details, setDetails] = useState<PoolDetailsState | null>(null);

  useEffect(() => {
    void list.load(NO_FILTERS);
    void actions.loadPorts();
    void actions.loadPrograms();
    // Entry only.
  }, []);

  // An open details dialog with an empty port offers the smallest free one.
  const firstPort = smallestPort(actions.ports);
  useEffect(() => {
    if (details && details.portInput === "" && firstPort !== undefined) {
      setDetails((d) => (d && d.portInput === "" ? { ...d, portInput: String(firstPort) } : d));
    }
  }, [details?.row.id, details?.portInput, firstPort]);

  const openMenu = useCallback((row: PoolRow, x: number, y: number) => setMenu({ row, x, y }), []);
  const closeMenu = useCallback(() => setMenu(null), []);

  const openDetails = useCallback(
    (row: PoolRow) => {
      setDetails({ row, portInput: "", programId: "", forwarding: false, starting: false });
      void actions.loadPorts();
      void actions.loadPrograms();
    },
    [actions.loadPorts, actions.loadPrograms],
  );

  const forwardFromMenu = async (row: PoolRow, port: number) => {
    setMenuForwarding(true);
    await actions.forwardRow(row, port);
    setMenuForwarding(false);
    setMenu(null);
  };

  const startFromMenu = async (row: PoolRow, program: Parameters<typeof actions.startProgramFor>[1]) => {
    await actions.startProgramFor(row, program);
    setMenu(null);
  };

  const forwardFromDetails = async () => {
    if (!details) return;
    const port = parsePort(details.portInput);
    if (port === undefined) return showToast("error", t("myIps.invalidPort"));
    setDetails({ ...details, forwarding: true });
    const ok = await actions.forwardRow(details.row, port);
    setDetails((d) => (ok ? null : d && { ...d, forwarding: false }));
  };

  const startFromDetails = async () => {
    if (!details) return;
    if (!details.programId) return showToast("warning", t("ipPool.selectProgram"));
    const program = actions.programs.find((p) => p.id === details.programId);
    if (!program) return showToast("error", t("programProxy.unknownProgram"));
    setDetails({ ...details, starting: true });
    const ok = await actions.startProgramFor(details.row, program);
    setDetails((d) => (ok ? null : d && { ...d, starting: false }));
  };

  const search = () => void list.load(filters, { force: true });
  const reset = () => {
    setFilters(NO_FILTERS);
    void list.load(NO_FILTERS, { force: true });
  };
  const refresh = () => void list.load(list.filters.current, { force: true, refreshToast: true });

  const busy = list.loading || list.loadingMore;
  const selectedCount = list.selected.size;

  return (
    <Box sx={{ height: "100%", display: "flex", flexDirection: "column", minHeight: 0 }}>
      <Stack direction="row" sx={{ alignItems: "flex-start", justifyContent: "space-between", mb: 2 }}>
        <Box>
          <Typography variant="h4" component="h1">
            {t("ipPool.title")}
          </Typography>
          <Typography color="text.secondary" data-testid="pool-subtitle">
            {`${t("ipPool.subtitle")} • ${list.rows.length} IPs`}
          </Typography>
        </Box>
        <Stack direction="row" spacing={1}>
          {selectedCount > 0 && (
            <Button
              variant="contained"
              startIcon={<PlaylistAddCheckIcon />}
              disabled={list.loading || batch.running}
              onClick={batch.openForSelection}
            >
              {`${t("ipPool.batchForwardSelected")} (${selectedCount})`}
            </Button>
          )}
          <Button
            variant="outlined"
            startIcon={<DynamicFeedIcon />}
            disabled={list.loading || batch.running}
            onClick={batch.openByCount}
          >
            {t("ipPool.batchForwarding")}
          </Button>
          <Button
            variant="outlined"
            startIcon={busy ? <CircularProgress size={16} /> : <RefreshIcon />}
            disabled={busy}
            onClick={refresh}
          >
            {busy ? t("common.loading") : t("ipPool.refresh")}
          </Button>
        </Stack>
      </Stack>

      <PoolFilterBar
        filters={filters}
        options={options.options}
        loading={options.loading}
        onChange={setFilters}
        onReset={reset}
        onSearch={search}
      />

      <PoolTable
        rows={list.rows}
        selected={list.selected}
        paging={list.paging}
        loadingMore={list.loadingMore}
        scrollerRef={scrollerRef}
        onScroll={list.onScroll}
        onToggle={list.toggleRow}
        onToggleAll={list.toggleAll}
        onOpen={openDetails}
        onMenu={openMenu}
      />

      <PoolContextMenu
        menu={menu}
        ports={actions.ports}
        portsLoading={actions.portsLoading}
        programs={actions.programs}
        programsLoading={actions.programsLoading}
        startingProgramId={actions.startingProgramId}
        forwarding={menuForwarding}
        onLoadPorts={actions.loadPorts}
        onLoadPrograms={actions.loadPrograms}
        onForward={forwardFromMenu}
        onStart={startFromMenu}
        onClose={closeMenu}
      />

      <PoolDetailsDialog
        details={details}
        programs={actions.programs}
        onPortInput={(portInput) => setDetails((d) => d && { ...d, portInput })}
        onProgram={(programId) => setDetails((d) => d && { ...d, programId })}
        onForward={forwardFromDetails}
        onStart={startFromDetails}
        onClose={() => setDetails(null)}
      />

      <BatchDialog
        open={batch.open}
        mode={batch.mode}
        selectedCount={selectedCount}
        countInput={batch.countInput}
        countMax={batch.countMax}
        running={batch.running}
        progress={batch.progress}
        logs={batch.logs}
        onCountInput={batch.setCountInput}
        onStart={batch.start}
        onCopyLogs={batch.copyLogs}
        onClose={batch.close}
      />

      <Portal>
        <Toast
          key={toastKey}
          toast={toast}
          onClose={() => setToast((s) => ({ ...s, open: false }))}
          autoHideMs={TOAST_MS}
          placement="top"
        />
      </Portal>
    </Box>
  );
}
