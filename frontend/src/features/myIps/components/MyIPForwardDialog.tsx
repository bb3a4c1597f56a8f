import Button from "@mui/material/Button";
import CircularProgress from "@mui/material/CircularProgress";
import Dialog from "@mui/material/Dialog";
import DialogActions from "@mui/material/DialogActions";
import DialogContent from "@mui/material/DialogContent";
import DialogTitle from "@mui/material/DialogTitle";
import TextField from "@mui/material/TextField";
import Typography from "@mui/material/Typography";
import { useTranslation } from "react-i18next";
import type { MyIPRow } from "../myIpRows";
import { remainingText } from "../timeTexts";

export default function MyIPForwardDialog({
  row,
  portInput,
  busy,
  onPortInput,
  onForward,
  onClose,
}: {
  row: MyIPRow | null;
  portInput: string;
  busy: boolean;
  onPortInput: (v: string) => void;
  onForward: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  return (
    <Dialog open={row !== null} onClose={onClose} fullWidth maxWidth="xs" data-testid="my-ip-forward-dialog">
      {row && (
        <>
          <DialogTitle>{t("myIps.forwardToPort")}</DialogTitle>
          <DialogContent dividers>
            <Typography variant="h6" sx={{ fontFamily: "monospace" }}>
              {row.exitIp}
            </Typography>
            <Typography variant="body2" color="text.secondary">
              {`${row.countryShort || row.country} / ${row.state} / ${row.city}`}
            </Typography>
            <Typography variant="body2" color="text.secondary" sx={{ mb: 2 }}>
              {`${t("myIps.remainingTime")}: ${remainingText(row.expireAt, Date.now(), t)}`}
            </Typography>
            <TextField
              label={t("myIps.port")}
              value={portInput}
              onChange={(e) => onPortInput(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Enter" && !busy) onForward();
              }}
              autoFocus
              fullWidth
              size="small"
              slotProps={{ htmlInput: { inputMode: "numeric" } }}
            />
          </DialogContent>
          <DialogActions>
            <Button onClick={onClose}>{t("common.cancel")}</Button>
            <Button
              variant="contained"
              onClick={onForward}
              disabled={busy}
              startIcon={busy ? <CircularProgress size={16} color="inherit" /> : undefined}
            >
              {t("myIps.forward")}
            </Button>
          </DialogActions>
        </>
      )}
    </Dialog>
  );
}
