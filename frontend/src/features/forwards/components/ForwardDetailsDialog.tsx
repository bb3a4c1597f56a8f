import ContentCopyIcon from "@mui/icons-material/ContentCopy";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Card from "@mui/material/Card";
import Chip from "@mui/material/Chip";
import CircularProgress from "@mui/material/CircularProgress";
import Dialog from "@mui/material/Dialog";
import DialogActions from "@mui/material/DialogActions";
import DialogContent from "@mui/material/DialogContent";
import DialogTitle from "@mui/material/DialogTitle";
import IconButton from "@mui/material/IconButton";
import ListItemIcon from "@mui/material/ListItemIcon";
import ListItemText from "@mui/material/ListItemText";
import MenuItem from "@mui/material/MenuItem";
import Stack from "@mui/material/Stack";
import TextField from "@mui/material/TextField";
import Tooltip from "@mui/material/Tooltip";
import Typography from "@mui/material/Typography";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import ProgramIcon from "../../../components/ProgramIcon";
import { formatBytes } from "../../../lib/formatBytes";
import type { Program, ProgramRun } from "../../../lib/bridge";
import type { ForwardWithTraffic } from "../api/listForwardsWithTraffic";
import { boundRuns, forwardAddress, type OnlineResult } from "../forwardRules";
import ListeningChip from "./ListeningChip";

function SectionTitle({ children }: { children: ReactNode }) {
  return (
    <Typography variant="overline" component="h3" sx={{ display: "block", color: "text.secondary", mt: 2, mb: 1 }}>
      {children}
    </Typography>
  );
}

function Field({ label, value }: { label: string; value: string }) {
  return (
    <Box>
      <Typography variant="caption" color="text.secondary">
        {label}
      </Typography>
      <Typography sx={{ fontWeight: 500, wordBreak: "break-all" }}>{value || "-"}</Typography>
    </Box>
  );
}

function onlineLabel(result: OnlineResult | undefined, offline: string): string {
  if (!result) return "-";
  return result.online ? `${result.latencyMs}ms` : offline;
}

export default function ForwardDetailsDialog({
  forward,
  online,
  programs,
  programsLoading,
  runs,
  runsLoading,
  selectedProgram,
  startingProgram,
  onSelectProgram,
  onStart,
  onCopy,
  onRelease,
  onClose,
}: {
  forward: ForwardWithTraffic | null;
  online: OnlineResult | undefined;
  programs: readonly Program[];
  programsLoading: boolean;
  runs: readonly ProgramRun[];
  runsLoading: boolean;
  selectedProgram: string;
  startingProgram: string;
  onSelectProgram: (id: string) => void;
  onStart: () => void;
  onCopy: (f: ForwardWithTraffic) => void;
  onRelease: (f: ForwardWithTraffic) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const starting = startingProgram !== "";
  const bound = forward ? boundRuns(runs, forward) : [];

  return (
    <Dialog open={forward !== null} onClose={onClose} maxWidth="sm" fullWidth aria-labelledby="forward-details-title">
      {forward && (
        <>
          <DialogTitle id="forward-details-title" sx={{ display: "flex", alignItems: "center", gap: 1 }}>
            {t("myIps.details")}
            <ListeningChip listening={forward.listening} />
          </DialogTitle>
          <DialogContent dividers>
            <Typography variant="overline" color="text.secondary">
              {`${t("forwards.localIp")} / ${t("forwards.port")}`}
            </Typography>
            <Stack direction="row" spacing={1} sx={{ alignItems: "center" }}>
              <Typography sx={{ fontFamily: "monospace", fontSize: 28, fontWeight: 700 }} data-testid="details-address">
                {forwardAddress(forward)}
              </Typography>
              <Tooltip title={t("forwards.copy")}>
                <IconButton aria-label={t("forwards.copy")} onClick={() => onCopy(forward)}>
                  <ContentCopyIcon fontSize="small" />
                </IconButton>
              </Tooltip>
            </Stack>
            <Stack direction="row" spacing={1} sx={{ mt: 1 }}>
              <Chip size="small" variant="outlined" label={forward.exitIp || "-"} />
              <Chip
                size="small"
                variant="outlined"
                color={online ? (online.online ? "success" : "warning") : "default"}
                label={onlineLabel(online, t("myIps.offline"))}
                data-testid="details-online"
              />
            </Stack>

            <Box sx={{ display: "grid", gridTemplateColumns: "repeat(2, minmax(0, 1fr))", gap: 2, mt: 2 }}>
              <Field label={t("forwards.country")} value={forward.country} />
              <Field label={t("forwards.state")} value={forward.state} />
              <Field label={t("forwards.city")} value={forward.city} />
              {/* The label stays English in both languages. */}
              <Field label="Session" value={forward.session} />
              <Field label={t("forwards.openConnections")} value={String(forward.activeConnections)} />
              <Field
                label={t("forwards.traffic")}
                value={`↑ ${formatBytes(forward.bytesSent)}  ↓ ${formatBytes(forward.bytesReceived)}`}
              />
            </Box>

            <SectionTitle>{t("ipPool.proxyToProcess")}</SectionTitle>
            <Stack direction="row" spacing={1} sx={{ alignItems: "center" }}>
              <TextField
                select
                size="small"
                label={t("ipPool.selectProgram")}
                value={selectedProgram}
                onChange={(e) => onSelectProgram(e.target.value)}
                disabled={programsLoading || starting}
                sx={{ flex: 1 }}
              >
                {programs.length === 0 ? (
                  <MenuItem value="" disabled>
                    {t("common.noData")}
                  </MenuItem>
                ) : (
                  programs.map((p) => (
                    <MenuItem key={p.id} value={p.id}>
                      <Stack direction="row" spacing={1} sx={{ alignItems: "center" }}>
                        <ListItemIcon sx={{ minWidth: 0 }}>
                          <ProgramIcon program={p} />
                        </ListItemIcon>
                        <ListItemText>{p.name || p.fileName || "-"}</ListItemText>
                      </Stack>
                    </MenuItem>
                  ))
                )}
              </TextField>
              <Button
                variant="contained"
                onClick={onStart}
                disabled={programsLoading || starting}
                startIcon={starting ? <CircularProgress size={16} color="inherit" /> : undefined}
              >
                {t("programProxy.startApp")}
              </Button>
            </Stack>

            <SectionTitle>{t("forwards.boundProxyPrograms")}</SectionTitle>
            {runsLoading ? (
              <CircularProgress size={20} aria-label={t("common.loading")} />
            ) : bound.length === 0 ? (
              <Typography color="text.secondary">{t("forwards.noBoundProxyPrograms")}</Typography>
            ) : (
              <Stack spacing={1}>
                {bound.map((r) => (
                  <Card key={r.id} variant="outlined" sx={{ p: 1.5 }} data-testid="bound-run">
                    <Stack direction="row" spacing={1} sx={{ alignItems: "center" }}>
                      <Typography sx={{ fontWeight: 600 }}>{r.programName || t("programProxy.unknownProgram")}</Typography>
                      <Chip size="small" label={`PID: ${r.pid || 0}`} />
                    </Stack>
                    <Typography variant="body2" color="text.secondary" sx={{ fontFamily: "monospace" }}>
                      {r.proxyServer || `${r.localIp}:${r.localPort}`}
                    </Typography>
                  </Card>
                ))}
              </Stack>
            )}
          </DialogContent>
          <DialogActions>
            <Button variant="outlined" color="error" onClick={() => onRelease(forward)}>
              {t("forwards.release")}
            </Button>
            <Button onClick={onClose}>{t("common.cancel")}</Button>
          </DialogActions>
        </>
      )}
    </Dialog>
  );
}
