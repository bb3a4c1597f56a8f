import ContentCopyIcon from "@mui/icons-material/ContentCopy";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import CircularProgress from "@mui/material/CircularProgress";
import Dialog from "@mui/material/Dialog";
import DialogActions from "@mui/material/DialogActions";
import DialogContent from "@mui/material/DialogContent";
import DialogTitle from "@mui/material/DialogTitle";
import LinearProgress from "@mui/material/LinearProgress";
import Stack from "@mui/material/Stack";
import TextField from "@mui/material/TextField";
import Typography from "@mui/material/Typography";
import { useTranslation } from "react-i18next";
import { BATCH_MAX, type BatchMode, type BatchProgress } from "../batch";

export default function BatchDialog({
  open,
  mode,
  selectedCount,
  countInput,
  countMax,
  running,
  progress,
  logs,
  onCountInput,
  onStart,
  onCopyLogs,
  onClose,
}: {
  open: boolean;
  mode: BatchMode;
  selectedCount: number;
  countInput: string;
  countMax: number;
  running: boolean;
  progress: BatchProgress;
  logs: readonly string[];
  onCountInput: (v: string) => void;
  onStart: () => void;
  onCopyLogs: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const finished = progress.phase === "finished";
  const percent = Math.floor(progress.percent);

  return (
    <Dialog
      open={open}
      // Neither backdrop nor Escape closes it while the batch runs.
      onClose={() => {
        if (!running) onClose();
      }}
      fullWidth
      maxWidth="sm"
      data-testid="batch-dialog"
    >
      <DialogTitle>{t("ipPool.batchForwarding")}</DialogTitle>
      <DialogContent dividers>
        <Typography variant="body2" color="text.secondary" sx={{ mb: 2 }}>
          {t("ipPool.batchForwardingHint", { max: BATCH_MAX })}
        </Typography>
        {mode === "selected" ? (
          <TextField
            label={t("ipPool.batchForwardSelectedCount")}
            value={selectedCount}
            fullWidth
            size="small"
            helperText={t("ipPool.batchSelectedHint")}
            slotProps={{ htmlInput: { readOnly: true } }}
          />
        ) : (
          <TextField
            label={t("ipPool.batchForwardCount")}
            type="number"
            value={countInput}
            onChange={(e) => onCountInput(e.target.value)}
            disabled={running}
            autoFocus
            fullWidth
            size="small"
            helperText={t("ipPool.batchForwardCountHelper", { max: countMax })}
            slotProps={{ htmlInput: { min: 1, max: countMax } }}
          />
        )}
        <Box sx={{ mt: 2 }}>
          <Typography variant="body2" sx={{ mb: 1 }} data-testid="batch-status">
            {progress.statusText || t("ipPool.batchIdleStatus")}
          </Typography>
          <Stack direction="row" spacing={1} sx={{ alignItems: "center" }}>
            <LinearProgress
              variant="determinate"
              value={Math.max(0, Math.min(100, progress.percent))}
              color={progress.hasError ? "error" : "primary"}
              sx={{ flex: 1, height: 8, borderRadius: 4 }}
            />
            <Typography variant="body2" sx={{ minWidth: 40, textAlign: "right" }} data-testid="batch-percent">
              {`${percent}%`}
            </Typography>
          </Stack>
        </Box>
        <Box sx={{ mt: 2 }}>
          <Stack direction="row" sx={{ alignItems: "center", justifyContent: "space-between", mb: 1 }}>
            <Typography variant="subtitle2">{t("ipPool.batchLogTitle")}</Typography>
            <Button size="small" startIcon={<ContentCopyIcon />} disabled={logs.length === 0} onClick={onCopyLogs}>
              {t("ipPool.batchCopyLogs")}
            </Button>
          </Stack>
          <Box
            data-testid="batch-log"
            sx={{
              bgcolor: "#0f172a",
              color: "#e2e8f0",
              fontFamily: "monospace",
              fontSize: 12,
              borderRadius: 2,
              p: 1.5,
              height: 180,
              overflow: "auto",
              whiteSpace: "pre-wrap",
            }}
          >
            {logs.length === 0 ? (
              <Box sx={{ color: "#94a3b8" }}>{t("ipPool.batchNoLogs")}</Box>
            ) : (
              logs.map((line, i) => <div key={i}>{line}</div>)
            )}
          </Box>
        </Box>
      </DialogContent>
      <DialogActions>
        <Button onClick={onClose} disabled={running}>
          {t("common.cancel")}
        </Button>
        {finished && !running ? (
          <Button variant="contained" onClick={onClose}>
            {t("common.close")}
          </Button>
        ) : (
          <Button
            variant="contained"
            color="success"
            onClick={onStart}
            disabled={running}
            startIcon={running ? <CircularProgress size={16} color="inherit" /> : undefined}
          >
            {running ? t("common.loading") : t("ipPool.batchStart")}
          </Button>
        )}
      </DialogActions>
    </Dialog>
  );
}
