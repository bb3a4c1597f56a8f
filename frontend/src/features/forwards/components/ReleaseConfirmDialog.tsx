import Button from "@mui/material/Button";
import Dialog from "@mui/material/Dialog";
import DialogActions from "@mui/material/DialogActions";
import DialogContent from "@mui/material/DialogContent";
import DialogTitle from "@mui/material/DialogTitle";
import Typography from "@mui/material/Typography";
import { useTranslation } from "react-i18next";
import type { Forward } from "../../../lib/bridge";
import { forwardAddress } from "../forwardRules";

export default function ReleaseConfirmDialog({
  open,
  target,
  busy,
  onCancel,
  onConfirm,
}: {
  open: boolean;
  target: Forward | null;
  busy: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  const { t } = useTranslation();
  return (
    <Dialog open={open} onClose={onCancel} aria-labelledby="release-confirm-title">
      <DialogTitle id="release-confirm-title">{t("forwards.release")}</DialogTitle>
      <DialogContent>
        <Typography>{t("forwards.releaseConfirm")}</Typography>
        {target && (
          <Typography sx={{ mt: 1, fontFamily: "monospace", fontWeight: 600 }} data-testid="release-target">
            {`${forwardAddress(target)} → ${target.exitIp}`}
          </Typography>
        )}
      </DialogContent>
      <DialogActions>
        <Button onClick={onCancel}>{t("common.cancel")}</Button>
        <Button variant="contained" color="error" onClick={onConfirm} disabled={busy}>
          {t("forwards.release")}
        </Button>
      </DialogActions>
    </Dialog>
  );
}
