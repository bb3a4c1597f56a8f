import PlaylistAddCheckIcon from "@mui/icons-material/PlaylistAddCheck";
import DynamicFeedIcon from "@mui/icons-material/DynamicFeed";
import Button from "@mui/material/Button";
import Stack from "@mui/material/Stack";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import ListPage, { RefreshButton } from "../../../components/ListPage";
import { useKeyedToast } from "../../../components/Toast";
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

export default function IPPoolPage() {
  const { t } = useTranslation();
  const toast = useKeyedToast();
  const { showToast } = toast;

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

  // The dialog shows the action busy, and closes when it succeeded.
  const runFromDetails = async (open: PoolDetailsState, busy: "forwarding" | "starting", action: () => Promise<boolean>) => {
    setDetails({ ...open, [busy]: true });
    const ok = await action();
    setDetails((d) => (ok ? null : d && { ...d, [busy]: false }));
  };

  const forwardFromDetails = async () => {
    if (!details) return;
    const port = parsePort(details.portInput);
    if (port === undefined) return showToast("error", t("myIps.invalidPort"));
    await runFromDetails(details, "forwarding", () => actions.forwardRow(details.row, port));
  };

  const startFromDetails = async () => {
    if (!details) return;
    if (!details.programId) return showToast("warning", t("ipPool.selectProgram"));
    const program = actions.programs.find((p) => p.id === details.programId);
    if (!program) return showToast("error", t("programProxy.unknownProgram"));
    await runFromDetails(details, "starting", () => actions.startProgramFor(details.row, program));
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
    <ListPage
      title={t("ipPool.title")}
      subtitle={`${t("ipPool.subtitle")} • ${list.rows.length} IPs`}
      subtitleTestId="pool-subtitle"
      toast={toast}
      actions={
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
          <RefreshButton busy={busy} label={t("ipPool.refresh")} onClick={refresh} />
        </Stack>
      }
    >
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
    </ListPage>
  );
}
