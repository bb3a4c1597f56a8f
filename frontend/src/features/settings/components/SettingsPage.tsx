import InfoOutlinedIcon from "@mui/icons-material/InfoOutlined";
import RefreshIcon from "@mui/icons-material/Refresh";
import Alert from "@mui/material/Alert";
import Autocomplete from "@mui/material/Autocomplete";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Card from "@mui/material/Card";
import CircularProgress from "@mui/material/CircularProgress";
import IconButton from "@mui/material/IconButton";
import Stack from "@mui/material/Stack";
import TextField from "@mui/material/TextField";
import ToggleButton from "@mui/material/ToggleButton";
import ToggleButtonGroup from "@mui/material/ToggleButtonGroup";
import Tooltip from "@mui/material/Tooltip";
import Typography from "@mui/material/Typography";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { NetworkInterface } from "../api/networkInterfaces";
import { useSettingsPage } from "../useSettingsPage";
import { sameEntry, type BindingMode } from "../settingsRules";

function FieldLabel({ children, tip }: { children: ReactNode; tip?: string }) {
  return (
    <Stack direction="row" spacing={0.5} sx={{ alignItems: "center", mb: 1 }}>
      <Typography variant="subtitle2">{children}</Typography>
      {tip && (
        <Tooltip title={tip}>
          <InfoOutlinedIcon aria-label={tip} sx={{ fontSize: 16, color: "text.secondary" }} />
        </Tooltip>
      )}
    </Stack>
  );
}

function DetailTile({ label, value, color }: { label: string; value: string; color: string }) {
  return (
    <Box sx={{ p: 2, borderRadius: "10px", bgcolor: color }}>
      <Typography variant="caption" sx={{ textTransform: "uppercase", letterSpacing: 0.8, color: "text.secondary" }}>
        {label}
      </Typography>
      <Typography sx={{ fontFamily: "monospace", fontWeight: 600, fontSize: 18 }}>{value || "--"}</Typography>
    </Box>
  );
}

export default function SettingsPage() {
  const { t } = useTranslation();
  const s = useSettingsPage();
  const busy = s.loading || s.saving;
  const manual = s.mode === "manual";

  return (
    <Box sx={{ maxWidth: 960 }}>
      <Typography variant="h4" component="h1" sx={{ mb: 2 }}>
        {t("settings.title")}
      </Typography>
      {s.error && (
        <Alert severity="error" sx={{ mb: 2 }} data-testid="settings-error">
          {s.error}
        </Alert>
      )}
      {s.savedNotice && (
        <Alert severity="success" sx={{ mb: 2 }} data-testid="settings-saved">
          {`${t("common.save")} ${t("common.confirm")}`}
        </Alert>
      )}

      <Card sx={{ p: 3, mb: 3 }}>
        <Typography variant="h6" component="h2" sx={{ mb: 2 }}>
          {t("settings.basic")}
        </Typography>
        <Box sx={{ display: "grid", gridTemplateColumns: "repeat(2, minmax(0, 1fr))", gap: 3 }}>
          <Box>
            <FieldLabel tip={t("settings.portTip")}>{t("settings.startPort")}</FieldLabel>
            <TextField
              fullWidth
              type="number"
              placeholder="10000"
              value={s.startPort}
              onChange={(e) => s.setStartPort(e.target.value)}
              disabled={busy}
              slotProps={{ htmlInput: { min: 1025, max: 65535, "aria-label": t("settings.startPort") } }}
            />
          </Box>
          <Box>
            <FieldLabel>{t("settings.portCount")}</FieldLabel>
            <TextField
              fullWidth
              type="number"
              placeholder="50"
              value={s.portCount}
              onChange={(e) => s.setPortCount(e.target.value)}
              disabled={busy}
              slotProps={{ htmlInput: { min: 1, "aria-label": t("settings.portCount") } }}
            />
          </Box>
        </Box>
      </Card>

      <Card sx={{ p: 3, mb: 3 }}>
        <FieldLabel tip={t("settings.networkTip")}>
          <Typography variant="h6" component="h2">
            {t("settings.network")}
          </Typography>
        </FieldLabel>

        <Box sx={{ display: "grid", gridTemplateColumns: "repeat(2, minmax(0, 1fr))", gap: 3, mt: 2 }}>
          <Box>
            <FieldLabel>{t("settings.connectionMode")}</FieldLabel>
            <ToggleButtonGroup
              exclusive
              color="primary"
              value={s.mode}
              onChange={(_e, v: BindingMode | null) => v && s.setMode(v)}
              aria-label={t("settings.connectionMode")}
              size="small"
            >
              <ToggleButton value="auto">{t("settings.autoMode")}</ToggleButton>
              <ToggleButton value="manual">{t("settings.manualMode")}</ToggleButton>
            </ToggleButtonGroup>
          </Box>
          <Box>
            <FieldLabel>{t("settings.selectInterface")}</FieldLabel>
            <Stack direction="row" spacing={1} sx={{ alignItems: "center" }}>
              <Autocomplete
                fullWidth
                size="small"
                disableClearable
                options={s.interfaces}
                // null keeps the picker controlled while nothing is chosen yet.
                value={s.selected as NetworkInterface}
                getOptionLabel={(i) => i.name}
                isOptionEqualToValue={sameEntry}
                getOptionKey={(i) => `${i.id}/${i.ipv4}`}
                onChange={(_e, v) => v && s.chooseInterface(v)}
                disabled={!manual || s.loading || s.fetching}
                renderOption={(props, i) => {
                  const { key, ...rest } = props as typeof props & { key: string };
                  return (
                    <Box component="li" key={key} {...rest}>
                      <Box>
                        <Typography>{i.name}</Typography>
                        <Typography variant="caption" color="text.secondary" sx={{ fontFamily: "monospace" }}>
                          {i.ipv4}
                        </Typography>
                      </Box>
                    </Box>
                  );
                }}
                renderInput={(params) => (
                  <TextField
                    {...params}
                    slotProps={{
                      ...params.slotProps,
                      htmlInput: { ...params.slotProps.htmlInput, "aria-label": t("settings.selectInterface") },
                    }}
                  />
                )}
              />
              <IconButton aria-label={t("common.refresh")} onClick={s.refreshInterfaces} disabled={s.fetching}>
                {s.fetching ? <CircularProgress size={18} /> : <RefreshIcon />}
              </IconButton>
            </Stack>
          </Box>
        </Box>

        <Stack direction="row" spacing={1} sx={{ alignItems: "baseline", mt: 3, mb: 1 }}>
          <Typography variant="overline" sx={{ fontWeight: 700 }}>
            {t("settings.networkDetails").toUpperCase()}
          </Typography>
          {manual && s.selected && (
            <Typography variant="body2" color="text.secondary" data-testid="settings-interface-name">
              {s.selected.name}
            </Typography>
          )}
        </Stack>
        <Box sx={{ display: "grid", gridTemplateColumns: "repeat(3, minmax(0, 1fr))", gap: 2 }} data-testid="network-details">
          <DetailTile label={t("settings.ipv4")} value={s.details.ipv4} color="#e8f7f3" />
          <DetailTile label={t("settings.subnetMask")} value={s.details.subnetMask} color="#eef1fb" />
          <DetailTile label={t("settings.gateway")} value={s.details.gateway} color="#fdf3e7" />
        </Box>
      </Card>

      <Stack direction="row" spacing={2} sx={{ justifyContent: "flex-end" }}>
        <Button variant="outlined" onClick={s.reset} disabled={busy}>
          {t("common.reset")}
        </Button>
        <Button
          variant="contained"
          onClick={s.save}
          disabled={busy}
          startIcon={s.saving ? <CircularProgress size={16} color="inherit" /> : undefined}
        >
          {t("settings.save")}
        </Button>
      </Stack>
    </Box>
  );
}
