import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Dialog from "@mui/material/Dialog";
import DialogActions from "@mui/material/DialogActions";
import DialogContent from "@mui/material/DialogContent";
import DialogTitle from "@mui/material/DialogTitle";
import TextField from "@mui/material/TextField";
import Typography from "@mui/material/Typography";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

// The details of one IP: a badge beside the title, the content, and Cancel.
// Title and content leave together with the shown item.
export default function DetailsDialog({
  open,
  testId,
  badge,
  onClose,
  children,
}: {
  open: boolean;
  testId: string;
  badge: ReactNode;
  onClose: () => void;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <Dialog open={open} onClose={onClose} fullWidth maxWidth="sm" data-testid={testId}>
      {open && (
        <>
          <DialogTitle sx={{ display: "flex", alignItems: "center", gap: 1 }}>
            {t("myIps.details")}
            {badge}
          </DialogTitle>
          <DialogContent dividers>{children}</DialogContent>
          <DialogActions>
            <Button onClick={onClose}>{t("common.cancel")}</Button>
          </DialogActions>
        </>
      )}
    </Dialog>
  );
}

// The exit address, large, above the rest of the details.
export function ExitIpHeading({ label, ip }: { label: string; ip: string }) {
  return (
    <>
      <Typography variant="overline" color="text.secondary">
        {label}
      </Typography>
      <Typography variant="h5" sx={{ fontFamily: "monospace", mb: 1 }}>
        {ip}
      </Typography>
    </>
  );
}

// One labelled value; `breakAnywhere` lets long values without spaces wrap.
export function DetailField({ label, breakAnywhere = false, children }: { label: string; breakAnywhere?: boolean; children: ReactNode }) {
  return (
    <Box>
      <Typography variant="caption" color="text.secondary">
        {label}
      </Typography>
      <Typography variant="body2" sx={breakAnywhere ? { fontWeight: 600, wordBreak: "break-all" } : { fontWeight: 600 }}>
        {children}
      </Typography>
    </Box>
  );
}

// The local port to forward to.
export function PortInput({ value, onChange }: { value: string; onChange: (v: string) => void }) {
  const { t } = useTranslation();
  return (
    <TextField
      size="small"
      value={value}
      placeholder={t("myIps.port")}
      onChange={(e) => onChange(e.target.value)}
      slotProps={{ htmlInput: { inputMode: "numeric", "aria-label": t("myIps.port") } }}
      sx={{ flex: 1 }}
    />
  );
}
