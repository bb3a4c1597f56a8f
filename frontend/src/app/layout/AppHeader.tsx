import KeyboardArrowDownIcon from "@mui/icons-material/KeyboardArrowDown";
import LogoutIcon from "@mui/icons-material/Logout";
import RefreshIcon from "@mui/icons-material/Refresh";
import SystemUpdateAltIcon from "@mui/icons-material/SystemUpdateAlt";
import WarningAmberIcon from "@mui/icons-material/WarningAmber";
import Avatar from "@mui/material/Avatar";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import CircularProgress from "@mui/material/CircularProgress";
import IconButton from "@mui/material/IconButton";
import ListItemIcon from "@mui/material/ListItemIcon";
import ListItemText from "@mui/material/ListItemText";
import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import Typography from "@mui/material/Typography";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import FlagIcon from "../../components/FlagIcon";
import LanguageMenu from "../../components/LanguageMenu";
import WindowButtons from "../../components/WindowButtons";
import { useUpdateController } from "../../features/update";
import {
  EMPTY_LOCAL_NETWORK,
  getBalance,
  getLocalNetwork,
  getSession,
  logout,
  type LocalNetwork,
} from "../../lib/bridge";
import { WARNING_RED } from "../theme";

export const HEADER_HEIGHT = 64;

const chipSx = {
  display: "flex",
  alignItems: "center",
  gap: 1,
  height: 36,
  pl: 1.5,
  pr: 0.5,
  borderRadius: 18,
  border: "1px solid",
  borderColor: "divider",
  bgcolor: "#fafafa",
} as const;

export default function AppHeader() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const update = useUpdateController();
  const alive = useRef(true);
  const [userLabel, setUserLabel] = useState("");
  const [balance, setBalance] = useState("-");
  const [balanceLoading, setBalanceLoading] = useState(false);
  const [network, setNetwork] = useState<LocalNetwork>(EMPTY_LOCAL_NETWORK);
  const [menuAnchor, setMenuAnchor] = useState<HTMLElement | null>(null);

  const loadBalance = useCallback(async () => {
    setBalanceLoading(true);
    try {
      const b = await getBalance();
      if (alive.current) setBalance(String(b.surplus));
    } catch {
      if (alive.current) setBalance("-");
    } finally {
      if (alive.current) setBalanceLoading(false);
    }
  }, []);

  const loadNetwork = useCallback(async () => {
    try {
      const n = await getLocalNetwork();
      if (alive.current) setNetwork(n);
    } catch {
      if (alive.current) setNetwork(EMPTY_LOCAL_NETWORK);
    }
  }, []);

  useEffect(() => {
    alive.current = true;
    getSession().then(
      (s) => alive.current && setUserLabel(s.authenticated ? s.username || s.email : ""),
      () => alive.current && setUserLabel(""),
    );
    void loadBalance();
    void loadNetwork();
    return () => {
      alive.current = false;
    };
  }, [loadBalance, loadNetwork]);

  const onCheckUpdate = () => {
    setMenuAnchor(null);
    void update.openUpdateDialog();
  };

  const onLogout = async () => {
    setMenuAnchor(null);
    try {
      await logout();
    } catch (e) {
      console.error("logout failed", e);
    }
    navigate("/", { replace: true });
  };

  const notEligible = !network.eligible;
  const country = network.countryCode || network.country || "-";

  return (
    <Box
      component="header"
      data-drag-region
      sx={{
        height: HEADER_HEIGHT,
        flexShrink: 0,
        px: 2,
        display: "flex",
        alignItems: "center",
        gap: 1.5,
        bgcolor: "background.paper",
        borderBottom: "1px solid",
        borderColor: "divider",
        userSelect: "none",
      }}
    >
      <Box data-no-drag sx={chipSx} data-testid="balance-chip">
        <Typography variant="body2" color="text.secondary">
          {t("header.ipBalance")}:
        </Typography>
        {balanceLoading ? (
          <CircularProgress size={14} aria-label={t("common.loading")} />
        ) : (
          <Typography variant="body2" sx={{ fontWeight: 700, color: "primary.main" }} data-testid="header-balance">
            {balance}
          </Typography>
        )}
        <IconButton
          size="small"
          aria-label={`${t("common.refresh")} ${t("header.ipBalance")}`}
          onClick={() => void loadBalance()}
          disabled={balanceLoading}
        >
          <RefreshIcon fontSize="small" />
        </IconButton>
      </Box>

      <Box
        data-no-drag
        data-testid="network-chip"
        sx={{
          ...chipSx,
          ...(notEligible ? { bgcolor: "rgba(229, 57, 53, 0.08)", borderColor: WARNING_RED } : {}),
        }}
      >
        {notEligible && <WarningAmberIcon fontSize="small" sx={{ color: WARNING_RED }} aria-hidden />}
        <Typography variant="body2" color="text.secondary">
          {t("header.localIp")}:
        </Typography>
        <Typography variant="body2" sx={{ fontFamily: "monospace", fontWeight: 600 }} data-testid="header-ip">
          {network.ip || "-"}
        </Typography>
        <Typography variant="body2" color="text.secondary">
          {t("header.country")}:
        </Typography>
        {network.countryCode && <FlagIcon code={network.countryCode} width={18} />}
        <Typography
          variant="body2"
          sx={{ fontWeight: 600, color: notEligible ? WARNING_RED : "text.primary" }}
          data-testid="header-country"
        >
          {notEligible ? `${country} (${t("header.notEligible")})` : country}
        </Typography>
        <IconButton
          size="small"
          aria-label={`${t("common.refresh")} ${t("header.localIp")}`}
          onClick={() => void loadNetwork()}
          sx={notEligible ? { color: WARNING_RED } : undefined}
        >
          <RefreshIcon fontSize="small" />
        </IconButton>
      </Box>

      <Box sx={{ flex: 1 }} />

      <LanguageMenu labelled />

      <Button
        data-no-drag
        color="inherit"
        onClick={(e) => setMenuAnchor(e.currentTarget)}
        aria-haspopup="menu"
        aria-label={userLabel || "-"}
        endIcon={<KeyboardArrowDownIcon />}
        sx={{ color: "text.primary", gap: 0.5 }}
      >
        <Avatar sx={{ width: 30, height: 30, bgcolor: "primary.main", fontSize: 14, mr: 1 }} aria-hidden>
          {(userLabel.charAt(0) || "U").toUpperCase()}
        </Avatar>
        <Typography variant="body2" sx={{ maxWidth: 200 }} noWrap data-testid="user-label">
          {userLabel || "-"}
        </Typography>
      </Button>
      <Menu anchorEl={menuAnchor} open={menuAnchor !== null} onClose={() => setMenuAnchor(null)}>
        <MenuItem onClick={onCheckUpdate}>
          <ListItemIcon>
            <SystemUpdateAltIcon fontSize="small" />
          </ListItemIcon>
          <ListItemText>{update.checking ? t("header.checkingUpdate") : t("header.checkUpdate")}</ListItemText>
        </MenuItem>
        <MenuItem onClick={() => void onLogout()} sx={{ color: WARNING_RED }}>
          <ListItemIcon>
            <LogoutIcon fontSize="small" sx={{ color: WARNING_RED }} />
          </ListItemIcon>
          <ListItemText>{t("header.logout")}</ListItemText>
        </MenuItem>
      </Menu>

      <WindowButtons />
    </Box>
  );
}
