import Chip from "@mui/material/Chip";
import Paper from "@mui/material/Paper";
import Stack from "@mui/material/Stack";
import Table from "@mui/material/Table";
import TableBody from "@mui/material/TableBody";
import TableCell from "@mui/material/TableCell";
import TableContainer from "@mui/material/TableContainer";
import TableHead from "@mui/material/TableHead";
import TableRow from "@mui/material/TableRow";
import Typography from "@mui/material/Typography";
import { memo, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import FlagIcon from "../../../components/FlagIcon";
import type { ForwardWithTraffic } from "../api/listForwardsWithTraffic";
import { forwardKey, forwardRowKey, type OnlineResult, type OnlineResults } from "../forwardRules";
import ListeningChip from "./ListeningChip";

const COLUMNS = [
  "forwards.localIp",
  "forwards.port",
  "forwards.exitIp",
  "forwards.country",
  "forwards.state",
  "forwards.city",
  "forwards.latency",
  "forwards.status",
] as const;

function LatencyCell({ result }: { result: OnlineResult | undefined }) {
  const { t } = useTranslation();
  if (!result) return <>-</>;
  if (result.online) return <>{`${result.latencyMs} ms`}</>;
  return <Chip size="small" variant="outlined" color="warning" label={t("myIps.offline")} />;
}

const ForwardRow = memo(function ForwardRow({
  forward,
  result,
  onOpen,
  onMenu,
}: {
  forward: ForwardWithTraffic;
  result: OnlineResult | undefined;
  onOpen: (f: ForwardWithTraffic) => void;
  onMenu: (f: ForwardWithTraffic, e: MouseEvent) => void;
}) {
  const { t } = useTranslation();
  return (
    <TableRow
      hover
      data-testid="forward-row"
      data-port={forward.localPort}
      onClick={() => onOpen(forward)}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu(forward, e);
      }}
      sx={{ cursor: "pointer" }}
    >
      <TableCell sx={{ fontFamily: "monospace" }}>{forward.localIp}</TableCell>
      <TableCell>
        <Chip size="small" color="primary" variant="outlined" label={forward.localPort} />
      </TableCell>
      <TableCell sx={{ fontFamily: "monospace" }}>{forward.exitIp}</TableCell>
      <TableCell>
        <Stack direction="row" spacing={1} sx={{ alignItems: "center" }}>
          <FlagIcon code={forward.country} />
          <span>{forward.country || "-"}</span>
        </Stack>
      </TableCell>
      <TableCell>{forward.state || "-"}</TableCell>
      <TableCell>{forward.city || "-"}</TableCell>
      <TableCell data-testid="forward-latency">
        <LatencyCell result={result} />
      </TableCell>
      <TableCell>
        <Stack direction="row" spacing={0.5}>
          <ListeningChip listening={forward.listening} />
          {forward.inUse && <Chip size="small" color="info" label={t("forwards.inUse")} />}
        </Stack>
      </TableCell>
    </TableRow>
  );
});

export default function ForwardsTable({
  forwards,
  online,
  onOpen,
  onMenu,
}: {
  forwards: readonly ForwardWithTraffic[];
  online: OnlineResults;
  onOpen: (f: ForwardWithTraffic) => void;
  onMenu: (f: ForwardWithTraffic, e: MouseEvent) => void;
}) {
  const { t } = useTranslation();
  return (
    <TableContainer component={Paper} sx={{ borderRadius: "12px" }}>
      <Table size="small" aria-label={t("forwards.title")}>
        <TableHead>
          <TableRow>
            {COLUMNS.map((key) => (
              <TableCell key={key} sx={{ fontWeight: 600, color: "text.secondary" }}>
                {t(key)}
              </TableCell>
            ))}
          </TableRow>
        </TableHead>
        <TableBody>
          {forwards.length === 0 ? (
            <TableRow>
              <TableCell colSpan={COLUMNS.length} align="center" sx={{ py: 6 }}>
                <Typography color="text.secondary">{t("forwards.noData")}</Typography>
              </TableCell>
            </TableRow>
          ) : (
            forwards.map((f) => (
              <ForwardRow key={forwardRowKey(f)} forward={f} result={online.get(forwardKey(f))} onOpen={onOpen} onMenu={onMenu} />
            ))
          )}
        </TableBody>
      </Table>
    </TableContainer>
  );
}
