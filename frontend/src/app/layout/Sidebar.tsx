import DashboardOutlinedIcon from "@mui/icons-material/DashboardOutlined";
import DnsOutlinedIcon from "@mui/icons-material/DnsOutlined";
import HistoryIcon from "@mui/icons-material/History";
import AppsIcon from "@mui/icons-material/Apps";
import SettingsOutlinedIcon from "@mui/icons-material/SettingsOutlined";
import SwapHorizIcon from "@mui/icons-material/SwapHoriz";
import Box from "@mui/material/Box";
import List from "@mui/material/List";
import ListItemButton from "@mui/material/ListItemButton";
import ListItemIcon from "@mui/material/ListItemIcon";
import ListItemText from "@mui/material/ListItemText";
import Typography from "@mui/material/Typography";
import { useEffect, useState, type ReactElement } from "react";
import { useTranslation } from "react-i18next";
import { useLocation, useNavigate } from "react-router-dom";
import Logo from "../../components/Logo";
import { getAppVersion } from "../../lib/bridge";
import { FALLBACK_VERSION, displayVersion } from "./appVersion";

export const SIDEBAR_WIDTH = 240;

const ENTRIES: Array<{ key: string; label: string; path: string; icon: ReactElement }> = [
  { key: "home", label: "nav.home", path: "/home", icon: <DashboardOutlinedIcon /> },
  { key: "ipPool", label: "nav.ipPool", path: "/ip-pool", icon: <DnsOutlinedIcon /> },
  { key: "myIps", label: "nav.myIps", path: "/my-ips", icon: <HistoryIcon /> },
  { key: "forwards", label: "nav.forwards", path: "/forwards", icon: <SwapHorizIcon /> },
  { key: "programProxy", label: "nav.programProxy", path: "/program-proxy", icon: <AppsIcon /> },
  { key: "settings", label: "nav.settings", path: "/settings", icon: <SettingsOutlinedIcon /> },
];

export default function Sidebar() {
  const { t } = useTranslation();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const [version, setVersion] = useState(FALLBACK_VERSION);

  useEffect(() => {
    let alive = true;
    getAppVersion().then(
      (v) => alive && setVersion(displayVersion(v)),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, []);

  return (
    <Box
      component="nav"
      aria-label="Main"
      sx={{
        position: "fixed",
        inset: "0 auto 0 0",
        width: SIDEBAR_WIDTH,
        bgcolor: "background.paper",
        borderRight: "1px solid",
        borderColor: "divider",
        display: "flex",
        flexDirection: "column",
      }}
    >
      <Box data-drag-region sx={{ height: 64, px: 3, display: "flex", alignItems: "center", userSelect: "none" }}>
        <Logo height={34} />
      </Box>
      <Typography variant="overline" sx={{ px: 3, pt: 2, color: "text.secondary", letterSpacing: 1.2 }}>
        MENU
      </Typography>
      <List sx={{ px: 1.5, flex: 1 }}>
        {ENTRIES.map((e) => {
          const selected = pathname === e.path;
          return (
            <ListItemButton
              key={e.key}
              selected={selected}
              onClick={() => navigate(e.path)}
              aria-current={selected ? "page" : undefined}
              sx={{
                borderRadius: 2,
                mb: 0.5,
                "&.Mui-selected, &.Mui-selected:hover": { bgcolor: "primary.main", color: "#fff" },
                "&.Mui-selected .MuiListItemIcon-root": { color: "#fff" },
              }}
            >
              <ListItemIcon sx={{ minWidth: 40 }}>{e.icon}</ListItemIcon>
              <ListItemText primary={t(e.label)} />
            </ListItemButton>
          );
        })}
      </List>
      <Box sx={{ px: 3, py: 2, borderTop: "1px solid", borderColor: "divider" }}>
        <Box sx={{ display: "flex", alignItems: "center", gap: 1 }}>
          <Box sx={{ width: 8, height: 8, borderRadius: "50%", bgcolor: "primary.main" }} />
          <Typography variant="body2" sx={{ fontWeight: 600 }} data-testid="app-version">
            v{version} Stable
          </Typography>
        </Box>
        <Typography variant="caption" color="text.secondary">
          Ostrel Desktop • 2026.02.03
        </Typography>
      </Box>
    </Box>
  );
}
