import CloseIcon from "@mui/icons-material/Close";
import Autocomplete from "@mui/material/Autocomplete";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Chip from "@mui/material/Chip";
import CircularProgress from "@mui/material/CircularProgress";
import Dialog from "@mui/material/Dialog";
import DialogActions from "@mui/material/DialogActions";
import DialogContent from "@mui/material/DialogContent";
import DialogTitle from "@mui/material/DialogTitle";
import IconButton from "@mui/material/IconButton";
import Stack from "@mui/material/Stack";
import Tab from "@mui/material/Tab";
import Tabs from "@mui/material/Tabs";
import TextField from "@mui/material/TextField";
import Typography from "@mui/material/Typography";
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import {
  PROXY_TABS,
  isExpired,
  maskAddress,
  regionOptions,
  remainingTime,
  type Candidate,
  type ProxyTab,
  type RegionFilter,
  type RegionNode,
} from "../programRules";
import type { StartDialogState } from "../useProgramProxyPage";
import CandidateTable, { type CandidateColumn } from "./CandidateTable";

const TAB_LABELS: Record<ProxyTab, string> = {
  ip_pool: "programProxy.tabIPPool",
  my_ip: "programProxy.tabMyIP",
  forward: "programProxy.tabForward",
};

const orDash = (v: string | undefined) => v || "-";

function RegionPicker({
  placeholder,
  options,
  value,
  disabled,
  loading,
  onChange,
}: {
  placeholder: string;
  options: readonly string[];
  value: string;
  disabled: boolean;
  loading: boolean;
  onChange: (v: string) => void;
}) {
  return (
    <Autocomplete
      size="small"
      options={options}
      value={value || null}
      onChange={(_e, v) => onChange(v ?? "")}
      disabled={disabled}
      loading={loading}
      sx={{ flex: 1, minWidth: 160 }}
      renderInput={(params) => (
        <TextField
          {...params}
          placeholder={placeholder}
          slotProps={{ ...params.slotProps, htmlInput: { ...params.slotProps.htmlInput, "aria-label": placeholder } }}
        />
      )}
    />
  );
}

function MyIpStatus({ c }: { c: Candidate }) {
  const { t } = useTranslation();
  if (isExpired(c.expireAt ?? 0, Date.now())) {
    return <Chip size="small" variant="outlined" color="error" label={t("myIps.expired")} />;
  }
  return c.online ? (
    <Chip size="small" variant="outlined" color="success" label={t("myIps.online")} />
  ) : (
    <Chip size="small" variant="outlined" color="warning" label={t("myIps.offline")} />
  );
}

export default function StartProgramDialog({
  dialog,
  filter,
  regions,
  regionsLoading,
  sourcesLoading,
  starting,
  onClose,
  onTab,
  onSelect,
  onFilter,
  onSearch,
  onReset,
  onStart,
}: {
  dialog: StartDialogState | null;
  filter: RegionFilter;
  regions: readonly RegionNode[] | null;
  regionsLoading: boolean;
  sourcesLoading: boolean;
  starting: boolean;
  onClose: () => void;
  onTab: (tab: ProxyTab) => void;
  onSelect: (tab: ProxyTab, id: string) => void;
  onFilter: (level: keyof RegionFilter, value: string) => void;
  onSearch: () => void;
  onReset: () => void;
  onStart: () => void;
}) {
  const { t } = useTranslation();
  const options = useMemo(() => regionOptions(regions ?? [], filter), [regions, filter]);

  const columns = useMemo<Record<ProxyTab, CandidateColumn[]>>(
    () => ({
      ip_pool: [
        { header: t("ipPool.exitIp"), cell: (c) => <span style={{ fontFamily: "monospace" }}>{maskAddress(c.exitIp)}</span> },
        { header: t("ipPool.country"), cell: (c) => orDash(c.country) },
        { header: t("ipPool.state"), cell: (c) => orDash(c.state) },
        { header: t("ipPool.city"), cell: (c) => orDash(c.city) },
      ],
      my_ip: [
        { header: t("myIps.exitIp"), cell: (c) => <span style={{ fontFamily: "monospace" }}>{orDash(c.exitIp)}</span> },
        { header: t("myIps.country"), cell: (c) => orDash(c.country) },
        { header: t("myIps.status"), cell: (c) => <MyIpStatus c={c} /> },
        { header: t("myIps.remainingTime"), cell: (c) => remainingTime(c.expireAt ?? 0, Date.now(), t) },
      ],
      forward: [
        { header: t("forwards.localIp"), cell: (c) => <span style={{ fontFamily: "monospace" }}>{c.localIp}</span> },
        { header: t("forwards.port"), cell: (c) => c.localPort },
        { header: t("forwards.exitIp"), cell: (c) => <span style={{ fontFamily: "monospace" }}>{orDash(c.exitIp)}</span> },
        { header: t("forwards.country"), cell: (c) => orDash(c.country) },
      ],
    }),
    [t],
  );

  const tab = dialog?.tab ?? "ip_pool";

  return (
    <Dialog open={dialog !== null} onClose={onClose} maxWidth="md" fullWidth aria-labelledby="start-dialog-title">
      {dialog && (
        <>
          <DialogTitle id="start-dialog-title" sx={{ pr: 6 }}>
            {t("programProxy.selectProxyForStart", { name: dialog.program.name || dialog.program.fileName })}
            <IconButton aria-label={t("common.close")} onClick={onClose} sx={{ position: "absolute", right: 8, top: 8 }}>
              <CloseIcon />
            </IconButton>
          </DialogTitle>
          <Tabs value={tab} onChange={(_e, v: ProxyTab) => onTab(v)} sx={{ px: 3, borderBottom: 1, borderColor: "divider" }}>
            {PROXY_TABS.map((v) => (
              <Tab key={v} value={v} label={t(TAB_LABELS[v])} />
            ))}
          </Tabs>
          <DialogContent sx={{ minHeight: 420 }}>
            {tab === "ip_pool" && (
              <Stack direction="row" spacing={1} sx={{ mb: 2, alignItems: "center" }}>
                <RegionPicker
                  placeholder={t("ipPool.filterCountry")}
                  options={options.countries}
                  value={filter.country}
                  disabled={false}
                  loading={regionsLoading}
                  onChange={(v) => onFilter("country", v)}
                />
                <RegionPicker
                  placeholder={t("ipPool.filterState")}
                  options={options.states}
                  value={filter.state}
                  disabled={!filter.country}
                  loading={regionsLoading}
                  onChange={(v) => onFilter("state", v)}
                />
                <RegionPicker
                  placeholder={t("ipPool.filterCity")}
                  options={options.cities}
                  value={filter.city}
                  disabled={!filter.state}
                  loading={regionsLoading}
                  onChange={(v) => onFilter("city", v)}
                />
                <Button variant="contained" onClick={onSearch} disabled={sourcesLoading}>
                  {t("common.search")}
                </Button>
                <Button variant="outlined" onClick={onReset} disabled={sourcesLoading}>
                  {t("common.reset")}
                </Button>
              </Stack>
            )}
            {sourcesLoading ? (
              <Box sx={{ py: 6, display: "flex", justifyContent: "center", alignItems: "center", gap: 1 }}>
                <CircularProgress size={20} />
                <Typography color="text.secondary">{`${t("common.loading")}...`}</Typography>
              </Box>
            ) : (
              <CandidateTable
                label={t(TAB_LABELS[tab])}
                candidates={dialog.candidates[tab]}
                columns={columns[tab]}
                selectedId={dialog.selected[tab]}
                onSelect={(id) => onSelect(tab, id)}
              />
            )}
          </DialogContent>
          <DialogActions>
            <Button onClick={onClose}>{t("common.cancel")}</Button>
            <Button variant="contained" onClick={onStart} disabled={starting || sourcesLoading}>
              {starting ? `${t("common.loading")}...` : t("programProxy.startApp")}
            </Button>
          </DialogActions>
        </>
      )}
    </Dialog>
  );
}
