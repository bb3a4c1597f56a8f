import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Card from "@mui/material/Card";
import Chip from "@mui/material/Chip";
import Stack from "@mui/material/Stack";
import Typography from "@mui/material/Typography";
import { memo } from "react";
import { useTranslation } from "react-i18next";
import type { ProgramRun } from "../../../lib/bridge";

function Labelled({ label, value }: { label: string; value: string }) {
  return (
    <Box>
      <Typography variant="caption" sx={{ color: "text.secondary", letterSpacing: 0.8 }}>
        {label}
      </Typography>
      <Typography sx={{ fontFamily: "monospace", fontWeight: 600 }}>{value}</Typography>
    </Box>
  );
}

// One running launch with its proxy and the button that stops it.
export default memo(function RunCard({ run, onStop }: { run: ProgramRun; onStop: (runId: string) => void }) {
  const { t } = useTranslation();
  return (
    <Card sx={{ p: 2 }} data-testid="run-card">
      <Stack direction="row" sx={{ justifyContent: "space-between", alignItems: "center", gap: 2 }}>
        <Box sx={{ minWidth: 0, flex: 1 }}>
          <Stack direction="row" spacing={1} sx={{ alignItems: "center" }}>
            <Typography sx={{ fontWeight: 600 }}>{run.programName || t("programProxy.unknownProgram")}</Typography>
            <Chip size="small" color="success" label={t("programProxy.statusRunning")} />
            <Chip size="small" variant="outlined" label={`PID: ${run.pid}`} />
          </Stack>
          <Typography variant="body2" color="text.secondary" noWrap sx={{ mt: 0.5 }}>
            {run.exePath || "-"}
          </Typography>
          <Stack direction="row" spacing={4} sx={{ mt: 1 }}>
            <Labelled label="PORT FORWARD" value={run.proxyServer} />
            <Labelled label="EXIT IP" value={run.exitIp || "-"} />
            <Labelled label="LOCATION" value={run.exitCountry || "-"} />
          </Stack>
        </Box>
        <Stack spacing={1} sx={{ alignItems: "flex-end" }}>
          <Typography variant="caption" color="text.secondary">
            {new Date(run.startedAt * 1000).toLocaleString()}
          </Typography>
          <Button variant="outlined" color="error" size="small" onClick={() => onStop(run.id)}>
            {t("programProxy.stopProxy")}
          </Button>
        </Stack>
      </Stack>
    </Card>
  );
});
