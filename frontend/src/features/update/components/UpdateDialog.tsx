import Alert from "@mui/material/Alert";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import CircularProgress from "@mui/material/CircularProgress";
import Dialog from "@mui/material/Dialog";
import DialogActions from "@mui/material/DialogActions";
import DialogContent from "@mui/material/DialogContent";
import DialogTitle from "@mui/material/DialogTitle";
import LinearProgress from "@mui/material/LinearProgress";
import Stack from "@mui/material/Stack";
import Typography from "@mui/material/Typography";
import { useTranslation } from "react-i18next";
import { formatBytes } from "../../../lib/formatBytes";
import { useUpdateController } from "../updateContext";

function clampPercent(p: number): number {
  if (!Number.isFinite(p)) return 0;
  return Math.min(100, Math.max(0, p));
}

export default function UpdateDialog() {
  const { t } = useTranslation();
  const u = useUpdateController();
  const forced = u.info.hasUpdate && u.info.force;
  const busy = u.updateInProgress;

  return (
    <Dialog
      open={u.open}
      onClose={(_e, reason) => {
        // Escape does nothing while a mandatory update is pending.
        if (reason === "escapeKeyDown" && forced) return;
        u.closeUpdateDialog();
      }}
      maxWidth={false}
      slotProps={{ paper: { sx: { width: 520, maxWidth: "calc(100% - 32px)" } } }}
      aria-labelledby="update-dialog-title"
    >
      <DialogTitle id="update-dialog-title">{t("header.versionUpdate")}</DialogTitle>
      <DialogContent>
        <Stack spacing={1.5}>
          <Box>
            <Typography variant="body2" data-testid="update-current">
              {t("header.currentVersion")}: {u.info.currentVersion || "-"}
            </Typography>
            <Typography variant="body2" data-testid="update-latest">
              {t("header.latestVersion")}: {u.info.latestVersion || "-"}
            </Typography>
          </Box>
          {u.checking && (
            <Stack direction="row" spacing={1} sx={{ alignItems: "center" }}>
              <CircularProgress size={16} />
              <Typography variant="body2">{t("header.checkingUpdate")}</Typography>
            </Stack>
          )}
          {!u.checking && !u.error && !u.info.hasUpdate && <Alert severity="success">{t("header.alreadyLatest")}</Alert>}
          {!u.checking && u.info.hasUpdate && (
            <Alert severity={forced ? "warning" : "info"}>
              {forced ? t("header.forceUpdateRequired") : t("header.updateAvailable")}
            </Alert>
          )}
          {busy && (
            <Box>
              <Typography variant="body2" sx={{ mb: 0.5 }}>
                {t("header.updateDownloading")} {u.progress.percent.toFixed(1)}%
              </Typography>
              <LinearProgress
                variant="determinate"
                value={clampPercent(u.progress.percent)}
                aria-label={t("header.updateDownloading")}
              />
              <Typography variant="caption" color="text.secondary">
                {formatBytes(u.progress.downloaded)} / {formatBytes(u.progress.total)}
              </Typography>
            </Box>
          )}
          {u.error && <Alert severity="error">{u.error}</Alert>}
        </Stack>
      </DialogContent>
      <DialogActions>
        {!forced && (
          <Button onClick={u.closeUpdateDialog} disabled={busy}>
            {t("common.cancel")}
          </Button>
        )}
        <Button variant="outlined" onClick={() => void u.checkForUpdate()} disabled={u.checking || busy}>
          {t("header.checkUpdate")}
        </Button>
        <Button
          variant="contained"
          onClick={() => void u.startUpdate()}
          disabled={!u.info.hasUpdate || u.checking || busy}
        >
          {busy ? t("header.updating") : t("header.updateNow")}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
