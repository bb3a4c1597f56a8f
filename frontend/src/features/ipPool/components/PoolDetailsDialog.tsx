import LaunchIcon from "@mui/icons-material/Launch";
import SettingsEthernetIcon from "@mui/icons-material/SettingsEthernet";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Chip from "@mui/material/Chip";
import CircularProgress from "@mui/material/CircularProgress";
import Dialog from "@mui/material/Dialog";
import DialogActions from "@mui/material/DialogActions";
import DialogContent from "@mui/material/DialogContent";
import DialogTitle from "@mui/material/DialogTitle";
import Divider from "@mui/material/Divider";
import FormControl from "@mui/material/FormControl";
import InputLabel from "@mui/material/InputLabel";
import MenuItem from "@mui/material/MenuItem";
import Select from "@mui/material/Select";
import Stack from "@mui/material/Stack";
import TextField from "@mui/material/TextField";
import Typography from "@mui/material/Typography";
import { useTranslation } from "react-i18next";
import RegionFlag from "../../../components/RegionFlag";
import type { Program } from "../../../lib/bridge";
import { maskIp, type PoolRow } from "../poolRows";

export interface PoolDetailsState {
  row: PoolRow;
  portInput: string;
  programId: string;
  forwarding: boolean;
  starting: boolean;
}

function Field({ label, value }: { label: string; value: string }) {
  return (
    <Box>
      <Typography variant="caption" color="text.secondary">
        {label}
      </Typography>
      <Typography variant="body2" sx={{ fontWeight: 600 }}>
        {value || "-"}
      </Typography>
    </Box>
  );
}

export default function PoolDetailsDialog({
  details,
  programs,
  onPortInput,
  onProgram,
  onForward,
  onStart,
  onClose,
}: {
  details: PoolDetailsState | null;
  programs: readonly Program[];
  onPortInput: (v: string) => void;
  onProgram: (id: string) => void;
  onForward: () => void;
  onStart: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const row = details?.row;
  const busy = Boolean(details?.forwarding || details?.starting);
  const latencyText = row?.latency === null || row?.latency === undefined ? "-" : `${row.latency}ms`;

  return (
    <Dialog open={details !== null} onClose={onClose} fullWidth maxWidth="sm" data-testid="pool-details-dialog">
      {row && details && (
        <>
          <DialogTitle sx={{ display: "flex", alignItems: "center", gap: 1 }}>
            {t("myIps.details")}
            <Chip size="small" color="success" variant="outlined" label={latencyText} />
          </DialogTitle>
          <DialogContent dividers>
            <Typography variant="overline" color="text.secondary">
              {t("ipPool.exitIp")}
            </Typography>
            <Typography variant="h5" sx={{ fontFamily: "monospace", mb: 1 }}>
              {maskIp(row.exitIp)}
            </Typography>
            <Stack direction="row" spacing={1} sx={{ mb: 2 }}>
              <Chip
                size="small"
                icon={row.countryShort ? <RegionFlag code={row.countryShort} width={16} /> : undefined}
                label={row.country || row.countryShort || "-"}
              />
              <Chip size="small" variant="outlined" label={row.isp} />
            </Stack>
            <Box sx={{ display: "grid", gridTemplateColumns: "repeat(4, 1fr)", gap: 2, mb: 2 }}>
              <Field label={t("ipPool.state")} value={row.state} />
              <Field label={t("ipPool.city")} value={row.city} />
              <Field label={t("ipPool.zipcode")} value={row.zipcode} />
              <Field label={t("ipPool.latency")} value={latencyText} />
            </Box>
            <Divider sx={{ mb: 2 }} />
            <Typography variant="subtitle2" sx={{ mb: 1 }}>
              {t("myIps.forwardToPort")}
            </Typography>
            <Stack direction="row" spacing={1} sx={{ mb: 2 }}>
              <TextField
                size="small"
                value={details.portInput}
                placeholder={t("myIps.port")}
                onChange={(e) => onPortInput(e.target.value)}
                slotProps={{ htmlInput: { inputMode: "numeric", "aria-label": t("myIps.port") } }}
                sx={{ flex: 1 }}
              />
              <Button
                variant="contained"
                disabled={busy}
                onClick={onForward}
                startIcon={details.forwarding ? <CircularProgress size={16} color="inherit" /> : <SettingsEthernetIcon />}
              >
                {t("myIps.forward")}
              </Button>
            </Stack>
            <Typography variant="subtitle2" sx={{ mb: 1 }}>
              {t("ipPool.proxyToProcess")}
            </Typography>
            <Stack direction="row" spacing={1}>
              <FormControl size="small" sx={{ flex: 1 }}>
                <InputLabel id="pool-details-program">{t("ipPool.selectProgram")}</InputLabel>
                <Select
                  labelId="pool-details-program"
                  label={t("ipPool.selectProgram")}
                  value={details.programId}
                  onChange={(e) => onProgram(String(e.target.value))}
                >
                  {programs.map((p) => (
                    <MenuItem key={p.id} value={p.id}>
                      {p.name || p.fileName || "-"}
                    </MenuItem>
                  ))}
                </Select>
              </FormControl>
              <Button
                variant="contained"
                color="secondary"
                disabled={busy}
                onClick={onStart}
                startIcon={details.starting ? <CircularProgress size={16} color="inherit" /> : <LaunchIcon />}
              >
                {t("programProxy.startApp")}
              </Button>
            </Stack>
          </DialogContent>
          <DialogActions>
            <Button onClick={onClose}>{t("common.cancel")}</Button>
          </DialogActions>
        </>
      )}
    </Dialog>
  );
}
