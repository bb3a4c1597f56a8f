import RefreshIcon from "@mui/icons-material/Refresh";
import WifiTetheringIcon from "@mui/icons-material/WifiTethering";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import CircularProgress from "@mui/material/CircularProgress";
import Stack from "@mui/material/Stack";
import { useCallback, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import PageHeader from "../../../components/PageHeader";
import Toast from "../../../components/Toast";
import type { ForwardWithTraffic } from "../api/listForwardsWithTraffic";
import { forwardKey } from "../forwardRules";
import { useForwardsPage } from "../useForwardsPage";
import ForwardContextMenu from "./ForwardContextMenu";
import ForwardDetailsDialog from "./ForwardDetailsDialog";
import ForwardsTable from "./ForwardsTable";
import ReleaseConfirmDialog from "./ReleaseConfirmDialog";

export default function ForwardsPage() {
  const { t } = useTranslation();
  const p = useForwardsPage();
  const { setMenu } = p;
  const openMenu = useCallback(
    (forward: ForwardWithTraffic, e: MouseEvent) => setMenu({ x: e.clientX, y: e.clientY, forward }),
    [setMenu],
  );

  return (
    <Box>
      <PageHeader
        title={t("forwards.title")}
        subtitle={`${t("forwards.subtitle")} • ${p.forwards.length} ${t("common.active")}`}
        subtitleTestId="forwards-subtitle"
        actions={
          <Stack direction="row" spacing={1}>
            <Button
              variant="outlined"
              startIcon={<WifiTetheringIcon />}
              onClick={() => void p.checkOnline()}
              disabled={p.checking || p.forwardsLoading || p.forwards.length === 0}
            >
              {t(p.checking ? "forwards.checkingOnline" : "forwards.checkOnline")}
            </Button>
            <Button
              variant="contained"
              startIcon={p.forwardsLoading ? <CircularProgress size={16} color="inherit" /> : <RefreshIcon />}
              onClick={p.refresh}
              disabled={p.forwardsLoading}
            >
              {t("common.refresh")}
            </Button>
          </Stack>
        }
      />

      <ForwardsTable forwards={p.forwards} online={p.online} onOpen={p.openDetails} onMenu={openMenu} />

      <ForwardContextMenu
        menu={p.menu}
        programs={p.programs}
        programsLoading={p.programsLoading}
        startingProgram={p.startingProgram}
        onClose={() => p.setMenu(null)}
        onDetails={p.openDetails}
        onCopy={(f) => void p.copyAddress(f)}
        onRelease={p.askRelease}
        onLoadPrograms={() => void p.loadPrograms()}
        onStart={(id) => void p.startFromMenu(id)}
      />

      <ForwardDetailsDialog
        forward={p.details}
        online={p.details ? p.online.get(forwardKey(p.details)) : undefined}
        programs={p.programs}
        programsLoading={p.programsLoading}
        runs={p.runs}
        runsLoading={p.runsLoading}
        selectedProgram={p.detailsProgram}
        startingProgram={p.startingProgram}
        onSelectProgram={p.setDetailsProgram}
        onStart={() => void p.startFromDetails()}
        onCopy={(f) => void p.copyAddress(f)}
        onRelease={p.askRelease}
        onClose={p.closeDetails}
      />

      <ReleaseConfirmDialog
        open={p.confirmOpen}
        target={p.releaseTarget}
        busy={p.releasing}
        onCancel={p.cancelRelease}
        onConfirm={() => void p.confirmRelease()}
      />

      <Toast toast={p.toast} onClose={p.closeToast} autoHideMs={2500} placement="bottom" closable />
    </Box>
  );
}
