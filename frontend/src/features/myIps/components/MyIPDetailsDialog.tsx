import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Chip from "@mui/material/Chip";
import Dialog from "@mui/material/Dialog";
import DialogActions from "@mui/material/DialogActions";
import DialogContent from "@mui/material/DialogContent";
import DialogTitle from "@mui/material/DialogTitle";
import Stack from "@mui/material/Stack";
import TextField from "@mui/material/TextField";
import Typography from "@mui/material/Typography";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { isExpired, type MyIPRow } from "../myIpRows";
import { expiryText, remainingText } from "../timeTexts";

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <Box>
      <Typography variant="caption" color="text.secondary">
        {label}
      </Typography>
      <Typography variant="body2" sx={{ fontWeight: 600, wordBreak: "break-all" }}>
        {children}
      </Typography>
    </Box>
  );
}

export default function MyIPDetailsDialog({
  row,
  portInput,
  onPortInput,
  onForward,
  onClose,
}: {
  row: MyIPRow | null;
  portInput: string;
  onPortInput: (v: string) => void;
  onForward: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const now = Date.now();
  return (
    <Dialog open={row !== null} onClose={onClose} fullWidth maxWidth="sm" data-testid="my-ip-details-dialog">
      {row && (
        <>
          <DialogTitle sx={{ display: "flex", alignItems: "center", gap: 1 }}>
            {t("myIps.details")}
            {row.online && <Chip size="small" color="success" label={t("myIps.online")} />}
          </DialogTitle>
          <DialogContent dividers>
            <Typography variant="overline" color="text.secondary">
              {t("myIps.exitIp")}
            </Typography>
            <Typography variant="h5" sx={{ fontFamily: "monospace", mb: 1 }}>
              {row.exitIp || "-"}
            </Typography>
            <Stack direction="row" spacing={1} sx={{ mb: 2 }}>
              {row.isp && <Chip size="small" label={row.isp} />}
              {row.countryShort && <Chip size="small" variant="outlined" label={row.countryShort} />}
              {row.isAPIWhitelist && <Chip size="small" color="info" label={t("myIps.sourceApiWhitelist")} />}
            </Stack>
            <Box sx={{ display: "grid", gridTemplateColumns: "repeat(3, 1fr)", gap: 2, mb: 2 }}>
              <Field label={t("myIps.session")}>{row.session || "-"}</Field>
              <Field label={`${t("myIps.state")} / ${t("myIps.city")}`}>{`${row.state || "-"} / ${row.city || "-"}`}</Field>
              <Field label={t("myIps.expiryTime")}>{`${expiryText(row.expireAt)} (${remainingText(row.expireAt, now, t)})`}</Field>
            </Box>
            {row.boundForwards.length > 0 ? (
              <>
                <Typography variant="subtitle2" sx={{ mb: 1 }}>
                  {t("myIps.boundPorts")}
                </Typography>
                <Stack direction="row" spacing={1} sx={{ flexWrap: "wrap" }}>
                  {row.boundForwards.map((f) => (
                    <Box
                      key={f.localPort}
                      data-testid="my-ip-bound-port"
                      sx={{ px: 1.5, py: 0.75, border: 1, borderColor: "divider", borderRadius: 2, fontFamily: "monospace" }}
                    >
                      {`${f.localIp}:${f.localPort}`}
                    </Box>
                  ))}
                </Stack>
              </>
            ) : (
              <>
                <Typography variant="subtitle2" sx={{ mb: 1 }}>
                  {t("myIps.forwardToPort")}
                </Typography>
                <Stack direction="row" spacing={1}>
                  <TextField
                    size="small"
                    value={portInput}
                    placeholder={t("myIps.port")}
                    onChange={(e) => onPortInput(e.target.value)}
                    slotProps={{ htmlInput: { inputMode: "numeric", "aria-label": t("myIps.port") } }}
                    sx={{ flex: 1 }}
                  />
                  <Button variant="contained" disabled={!row.online || isExpired(row, now)} onClick={onForward}>
                    {t("myIps.forward")}
                  </Button>
                </Stack>
              </>
            )}
          </DialogContent>
          <DialogActions>
            <Button onClick={onClose}>{t("common.cancel")}</Button>
          </DialogActions>
        </>
      )}
    </Dialog>
  );
}
