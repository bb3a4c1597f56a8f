import AddIcon from "@mui/icons-material/Add";
import AppsIcon from "@mui/icons-material/Apps";
import AutoFixHighIcon from "@mui/icons-material/AutoFixHigh";
import RefreshIcon from "@mui/icons-material/Refresh";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Card from "@mui/material/Card";
import CircularProgress from "@mui/material/CircularProgress";
import IconButton from "@mui/material/IconButton";
import Stack from "@mui/material/Stack";
import Typography from "@mui/material/Typography";
import { useCallback, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import PageHeader from "../../../components/PageHeader";
import Toast from "../../../components/Toast";
import type { Program } from "../../../lib/bridge";
import { isRunning } from "../programRules";
import { useProgramProxyPage } from "../useProgramProxyPage";
import ProgramCard from "./ProgramCard";
import ProgramCardMenu, { type CardAction } from "./ProgramCardMenu";
import RunCard from "./RunCard";
import StartProgramDialog from "./StartProgramDialog";

function SectionHeader({ title, line, action }: { title: string; line: string; action?: ReactNode }) {
  return (
    <Stack direction="row" sx={{ justifyContent: "space-between", alignItems: "center", mb: 2 }}>
      <Box>
        <Typography variant="h6" component="h2">
          {title}
        </Typography>
        <Typography variant="body2" color="text.secondary">
          {line}
        </Typography>
      </Box>
      {action}
    </Stack>
  );
}

export default function ProgramProxyPage() {
  const { t } = useTranslation();
  const p = useProgramProxyPage();
  const [menu, setMenu] = useState<{ anchor: HTMLElement; programId: string } | null>(null);
  const openMenu = useCallback((program: Program, anchor: HTMLElement) => setMenu({ anchor, programId: program.id }), []);

  const onAction = async (action: CardAction) => {
    const id = menu?.programId ?? "";
    const program = p.programs.find((x) => x.id === id);
    setMenu(null);
    if (!program) return;
    if (action === "start") p.openStart(program);
    else if (action === "stop") await p.stop(id);
    else if (action === "clearCache") await p.clearCache(id);
    else await p.remove(id);
  };

  return (
    <Box>
      <PageHeader
        title={t("programProxy.title")}
        subtitle={t("programProxy.subtitle")}
        actions={
          <Stack direction="row" spacing={1}>
            <Button
              variant="outlined"
              onClick={p.autoImport}
              disabled={p.autoImporting}
              startIcon={p.autoImporting ? <CircularProgress size={16} color="inherit" /> : <AutoFixHighIcon />}
            >
              {t("programProxy.autoImportButton")}
            </Button>
            <Button variant="contained" startIcon={<AddIcon />} onClick={p.importByDialog}>
              {t("programProxy.addButton")}
            </Button>
          </Stack>
        }
      />

      <Box component="section" sx={{ mb: 4 }}>
        <SectionHeader
          title={t("programProxy.addedSectionTitle")}
          line={`${t("programProxy.addedSectionDesc")} • ${p.programs.length} ${t("programProxy.programsCount")}`}
        />
        {p.programs.length === 0 ? (
          <Card sx={{ p: 4, display: "flex", flexDirection: "column", alignItems: "center", gap: 1 }}>
            <AppsIcon sx={{ fontSize: 40, color: "text.disabled" }} />
            <Typography color="text.secondary">{t("programProxy.emptyAdded")}</Typography>
            <Button onClick={p.importByDialog}>{t("programProxy.clickToImport")}</Button>
          </Card>
        ) : (
          <Box sx={{ display: "flex", flexWrap: "wrap", gap: 3 }}>
            {p.programs.map((program) => (
              <ProgramCard key={program.id} program={program} running={isRunning(program.id, p.runs)} onOpen={openMenu} />
            ))}
          </Box>
        )}
      </Box>

      <Box component="section">
        <SectionHeader
          title={t("programProxy.processSectionTitle")}
          line={`${t("programProxy.processSectionDesc")} • ${p.runs.length} ${t("programProxy.processesCount")}`}
          action={
            <IconButton aria-label={t("common.refresh")} onClick={p.loadRuns} disabled={p.runsLoading}>
              {p.runsLoading ? <CircularProgress size={20} /> : <RefreshIcon />}
            </IconButton>
          }
        />
        {p.runs.length === 0 ? (
          <Card sx={{ p: 4, textAlign: "center" }}>
            <Typography color="text.secondary">{t("programProxy.emptyProcess")}</Typography>
          </Card>
        ) : (
          <Stack spacing={1.5}>
            {p.runs.map((run) => (
              <RunCard key={run.id} run={run} onStop={(id) => void p.stopRun(id)} />
            ))}
          </Stack>
        )}
      </Box>

      <ProgramCardMenu anchor={menu?.anchor ?? null} onClose={() => setMenu(null)} onAction={(a) => void onAction(a)} />

      <StartProgramDialog
        dialog={p.dialog}
        filter={p.filter}
        regions={p.regions}
        regionsLoading={p.regionsLoading}
        sourcesLoading={p.sourcesLoading}
        starting={p.starting}
        onClose={p.closeStart}
        onTab={p.setTab}
        onSelect={p.select}
        onFilter={p.changeFilter}
        onSearch={p.search}
        onReset={p.resetFilter}
        onStart={p.start}
      />

      <Toast toast={p.toast} onClose={p.closeToast} autoHideMs={2600} placement="bottom" closable />
    </Box>
  );
}
