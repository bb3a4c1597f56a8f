import ChevronRightIcon from "@mui/icons-material/ChevronRight";
import ContentCopyIcon from "@mui/icons-material/ContentCopy";
import DeleteOutlineIcon from "@mui/icons-material/DeleteOutlined";
import InfoOutlinedIcon from "@mui/icons-material/InfoOutlined";
import LaunchIcon from "@mui/icons-material/Launch";
import CircularProgress from "@mui/material/CircularProgress";
import ListItemIcon from "@mui/material/ListItemIcon";
import ListItemText from "@mui/material/ListItemText";
import ListSubheader from "@mui/material/ListSubheader";
import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { MenuAction, PointerMenu } from "../../../components/ContextMenu";
import ProgramIcon from "../../../components/ProgramIcon";
import type { Program } from "../../../lib/bridge";
import type { ForwardWithTraffic } from "../api/listForwardsWithTraffic";
import type { ContextMenuState } from "../useForwardsPage";

export default function ForwardContextMenu({
  menu,
  programs,
  programsLoading,
  startingProgram,
  onClose,
  onDetails,
  onCopy,
  onRelease,
  onLoadPrograms,
  onStart,
}: {
  menu: ContextMenuState | null;
  programs: readonly Program[];
  programsLoading: boolean;
  startingProgram: string;
  onClose: () => void;
  onDetails: (f: ForwardWithTraffic) => void;
  onCopy: (f: ForwardWithTraffic) => void;
  onRelease: (f: ForwardWithTraffic) => void;
  onLoadPrograms: () => void;
  onStart: (programId: string) => void;
}) {
  const { t } = useTranslation();
  const [subAnchor, setSubAnchor] = useState<HTMLElement | null>(null);
  // The submenu belongs to one opening of the menu.
  useEffect(() => {
    if (!menu) setSubAnchor(null);
  }, [menu]);
  const close = () => {
    setSubAnchor(null);
    onClose();
  };
  const act = (fn: (f: ForwardWithTraffic) => void) => () => {
    const f = menu?.forward;
    close();
    if (f) fn(f);
  };
  const openSubmenu = (el: HTMLElement) => {
    if (subAnchor) return;
    onLoadPrograms();
    setSubAnchor(el);
  };
  const starting = startingProgram !== "";

  return (
    <>
      <PointerMenu at={menu} label={t("forwards.title")} onClose={close}>
        <MenuAction icon={<InfoOutlinedIcon fontSize="small" />} label={t("myIps.details")} onClick={act(onDetails)} />
        <MenuAction icon={<ContentCopyIcon fontSize="small" />} label={t("forwards.copy")} onClick={act(onCopy)} />
        <MenuAction
          icon={<DeleteOutlineIcon fontSize="small" color="error" />}
          label={t("forwards.release")}
          onClick={act(onRelease)}
          danger
        />
        <MenuItem
          aria-haspopup="menu"
          aria-expanded={subAnchor !== null}
          onMouseEnter={(e) => openSubmenu(e.currentTarget)}
          onClick={(e) => openSubmenu(e.currentTarget)}
        >
          <ListItemIcon>
            <LaunchIcon fontSize="small" />
          </ListItemIcon>
          <ListItemText>{t("ipPool.proxyToProcess")}</ListItemText>
          <ChevronRightIcon fontSize="small" sx={{ ml: 1, color: "text.secondary" }} />
        </MenuItem>
      </PointerMenu>
      <Menu
        open={menu !== null && subAnchor !== null}
        anchorEl={subAnchor}
        onClose={() => setSubAnchor(null)}
        anchorOrigin={{ vertical: "top", horizontal: "right" }}
        transformOrigin={{ vertical: "top", horizontal: "left" }}
        slotProps={{ list: { dense: true, "aria-label": t("ipPool.selectProgram") } }}
      >
        <ListSubheader sx={{ lineHeight: "28px", textTransform: "uppercase", fontSize: 11, letterSpacing: 1 }}>
          {t("ipPool.selectProgram")}
        </ListSubheader>
        {programsLoading ? (
          <MenuItem disabled>
            <CircularProgress size={16} aria-label={t("common.loading")} />
          </MenuItem>
        ) : programs.length === 0 ? (
          <MenuItem disabled>{t("common.noData")}</MenuItem>
        ) : (
          programs.map((p) => (
            <MenuItem key={p.id} disabled={starting} onClick={() => onStart(p.id)}>
              <ListItemIcon>
                {startingProgram === p.id ? <CircularProgress size={16} /> : <ProgramIcon program={p} />}
              </ListItemIcon>
              <ListItemText>{p.name || p.fileName || "-"}</ListItemText>
            </MenuItem>
          ))
        )}
      </Menu>
    </>
  );
}
