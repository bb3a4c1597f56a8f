import AppsIcon from "@mui/icons-material/Apps";
import ChevronRightIcon from "@mui/icons-material/ChevronRight";
import LaunchIcon from "@mui/icons-material/Launch";
import SettingsEthernetIcon from "@mui/icons-material/SettingsEthernet";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import CircularProgress from "@mui/material/CircularProgress";
import ClickAwayListener from "@mui/material/ClickAwayListener";
import ListItemIcon from "@mui/material/ListItemIcon";
import ListItemText from "@mui/material/ListItemText";
import MenuItem from "@mui/material/MenuItem";
import MenuList from "@mui/material/MenuList";
import Paper from "@mui/material/Paper";
import Portal from "@mui/material/Portal";
import Typography from "@mui/material/Typography";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { programIconSrc, type Program } from "../../../lib/bridge";
import type { PoolRow } from "../poolRows";

export interface PoolMenuState {
  x: number;
  y: number;
  row: PoolRow;
}

type Submenu = "ports" | "programs";

const MENU_WIDTH = 220;
const SUBMENU_WIDTH = 260;

const surface = { position: "fixed", zIndex: 1400, borderRadius: 2, boxShadow: "0 8px 28px rgba(15, 23, 42, 0.18)" } as const;

function ProgramMark({ program }: { program: Program }) {
  const src = programIconSrc(program);
  if (!src) return <AppsIcon fontSize="small" sx={{ color: "text.secondary" }} />;
  return <Box component="img" src={src} alt="" aria-hidden sx={{ width: 20, height: 20, objectFit: "contain" }} />;
}

// The row's menu at the pointer, with its two submenus: free ports to
// forward to, and programs to start through a new forward.
export default function PoolContextMenu({
  menu,
  ports,
  portsLoading,
  programs,
  programsLoading,
  startingProgramId,
  forwarding,
  onLoadPorts,
  onLoadPrograms,
  onForward,
  onStart,
  onClose,
}: {
  menu: PoolMenuState | null;
  ports: readonly number[];
  portsLoading: boolean;
  programs: readonly Program[];
  programsLoading: boolean;
  startingProgramId: string;
  forwarding: boolean;
  onLoadPorts: () => void;
  onLoadPrograms: () => void;
  onForward: (row: PoolRow, port: number) => void;
  onStart: (row: PoolRow, program: Program) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const [sub, setSub] = useState<{ kind: Submenu; rect: DOMRect } | null>(null);

  useEffect(() => {
    setSub(null);
    if (!menu) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [menu, onClose]);

  if (!menu) return null;

  const open = (kind: Submenu, el: HTMLElement) => {
    if (sub?.kind === kind) return;
    if (kind === "ports") onLoadPorts();
    else onLoadPrograms();
    setSub({ kind, rect: el.getBoundingClientRect() });
  };

  const left = Math.max(0, Math.min(menu.x + 2, window.innerWidth - MENU_WIDTH - 8));
  const top = Math.max(0, Math.min(menu.y - 6, window.innerHeight - 110));
  const subLeft = sub && sub.rect.right + SUBMENU_WIDTH + 8 > window.innerWidth ? sub.rect.left - SUBMENU_WIDTH - 4 : (sub?.rect.right ?? 0) + 4;
  const starting = startingProgramId !== "";

  return (
    <Portal>
      <ClickAwayListener onClickAway={onClose}>
        <Box>
          <Paper sx={{ ...surface, left, top, width: MENU_WIDTH }} data-testid="pool-context-menu">
            <MenuList dense autoFocusItem aria-label={t("ipPool.title")}>
              <MenuItem
                aria-haspopup="menu"
                aria-expanded={sub?.kind === "ports"}
                onMouseEnter={(e) => open("ports", e.currentTarget)}
                onClick={(e) => open("ports", e.currentTarget)}
              >
                <ListItemIcon>
                  <SettingsEthernetIcon fontSize="small" />
                </ListItemIcon>
                <ListItemText>{t("ipPool.forwardPort")}</ListItemText>
                <ChevronRightIcon fontSize="small" sx={{ color: "text.secondary" }} />
              </MenuItem>
              <MenuItem
                aria-haspopup="menu"
                aria-expanded={sub?.kind === "programs"}
                onMouseEnter={(e) => open("programs", e.currentTarget)}
                onClick={(e) => open("programs", e.currentTarget)}
              >
                <ListItemIcon>
                  <LaunchIcon fontSize="small" />
                </ListItemIcon>
                <ListItemText>{t("ipPool.proxyToProcess")}</ListItemText>
                <ChevronRightIcon fontSize="small" sx={{ color: "text.secondary" }} />
              </MenuItem>
            </MenuList>
          </Paper>
          {sub && (
            <Paper
              sx={{ ...surface, left: subLeft, top: sub.rect.top - 8, width: SUBMENU_WIDTH, maxHeight: 340, overflow: "auto", py: 1 }}
              data-testid={sub.kind === "ports" ? "pool-ports-menu" : "pool-programs-menu"}
            >
              {sub.kind === "ports" ? (
                <>
                  <Typography variant="overline" sx={{ px: 2, color: "text.secondary", display: "block" }}>
                    {`${t("ipPool.availablePorts")} (${ports.length})`}
                  </Typography>
                  {portsLoading ? (
                    <Box sx={{ px: 2, py: 1 }}>
                      <CircularProgress size={16} aria-label={t("common.loading")} />
                    </Box>
                  ) : ports.length === 0 ? (
                    <Typography variant="body2" sx={{ px: 2, py: 1, color: "text.secondary" }}>
                      {t("ipPool.noAvailablePorts")}
                    </Typography>
                  ) : (
                    <Box sx={{ px: 1.5, display: "grid", gridTemplateColumns: "repeat(3, 1fr)", gap: 0.75 }}>
                      {ports.map((p) => (
                        <Button
                          key={p}
                          size="small"
                          variant="outlined"
                          disabled={forwarding}
                          sx={{ minWidth: 0, fontFamily: "monospace" }}
                          onClick={() => onForward(menu.row, p)}
                        >
                          {p}
                        </Button>
                      ))}
                    </Box>
                  )}
                </>
              ) : (
                <>
                  <Typography variant="overline" sx={{ px: 2, color: "text.secondary", display: "block" }}>
                    {t("ipPool.selectProgram")}
                  </Typography>
                  {programsLoading ? (
                    <Box sx={{ px: 2, py: 1 }}>
                      <CircularProgress size={16} aria-label={t("common.loading")} />
                    </Box>
                  ) : programs.length === 0 ? (
                    <Typography variant="body2" sx={{ px: 2, py: 1, color: "text.secondary" }}>
                      {t("common.noData")}
                    </Typography>
                  ) : (
                    <MenuList dense>
                      {programs.map((p) => (
                        <MenuItem key={p.id} disabled={starting} onClick={() => onStart(menu.row, p)}>
                          <ListItemIcon>{startingProgramId === p.id ? <CircularProgress size={16} /> : <ProgramMark program={p} />}</ListItemIcon>
                          <ListItemText>{p.name || p.fileName || "-"}</ListItemText>
                        </MenuItem>
                      ))}
                    </MenuList>
                  )}
                </>
              )}
            </Paper>
          )}
        </Box>
      </ClickAwayListener>
    </Portal>
  );
}
