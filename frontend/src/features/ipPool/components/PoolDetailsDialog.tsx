import LaunchIcon from "@mui/icons-material/Launch";
import SettingsEthernetIcon from "@mui/icons-material/SettingsEthernet";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Chip from "@mui/material/Chip";
import CircularProgress from "@mui/material/CircularProgress";
import Divider from "@mui/material/Divider";
import FormControl from "@mui/material/FormControl";
import InputLabel from "@mui/material/InputLabel";
import MenuItem from "@mui/material/MenuItem";
import Select from "@mui/material/Select";
import Stack from "@mui/material/Stack";
import Typography from "@mui/material/Typography";
import { useTranslation } from "react-i18next";
import DetailsDialog, { DetailField, ExitIpHeading, PortInput } from "../../../components/DetailsDialog";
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
    <DetailsDialog
      open={details !== null}
      testId="pool-details-dialog"
      badge={<Chip size="small" color="success" variant="outlined" label={latencyText} />}
      onClose={onClose}
    >
      {row && details && (
        <>
          <ExitIpHeading label={t("ipPool.exitIp")} ip={maskIp(row.exitIp)} />
          <Stack direction="row" spacing={1} sx={{ mb: 2 }}>
            <Chip
              size="small"
              icon={row.countryShort ? <RegionFlag code={row.countryShort} width={16} /> : undefined}
              label={row.country || row.countryShort || "-"}
            />
            <Chip size="small" variant="outlined" label={row.isp} />
          </Stack>
          <Box sx={{ display: "grid", gridTemplateColumns: "repeat(4, 1fr)", gap: 2, mb: 2 }}>
            <DetailField label={t("ipPool.state")}>{row.state || "-"}</DetailField>
            <DetailField label={t("ipPool.city")}>{row.city || "-"}</DetailField>
            <DetailField label={t("ipPool.zipcode")}>{row.zipcode || "-"}</DetailField>
            <DetailField label={t("ipPool.latency")}>{latencyText}</DetailField>
          </Box>
          <Divider sx={{ mb: 2 }} />
          <Typography variant="subtitle2" sx={{ mb: 1 }}>
            {t("myIps.forwardToPort")}
          </Typography>
          <Stack direction="row" spacing={1} sx={{ mb: 2 }}>
            <PortInput value={details.portInput} onChange={onPortInput} />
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
        </>
      )}
    </DetailsDialog>
  );
}
