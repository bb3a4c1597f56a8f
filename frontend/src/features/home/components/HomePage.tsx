import AccountBalanceWalletOutlinedIcon from "@mui/icons-material/AccountBalanceWalletOutlined";
import AppsIcon from "@mui/icons-material/Apps";
import CheckCircleIcon from "@mui/icons-material/CheckCircle";
import PublicIcon from "@mui/icons-material/Public";
import RefreshIcon from "@mui/icons-material/Refresh";
import RouterOutlinedIcon from "@mui/icons-material/RouterOutlined";
import StorageIcon from "@mui/icons-material/Storage";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Card from "@mui/material/Card";
import CircularProgress from "@mui/material/CircularProgress";
import Divider from "@mui/material/Divider";
import IconButton from "@mui/material/IconButton";
import Stack from "@mui/material/Stack";
import Typography from "@mui/material/Typography";
import { useTranslation } from "react-i18next";
import PageHeader from "../../../components/PageHeader";
import BrowserIcon, { type BrowserKind } from "../../../components/BrowserIcon";
import FlagIcon from "../../../components/FlagIcon";
import { openExternal } from "../../../lib/bridge";
import { DISPLAY_FONTS } from "../../../app/theme";
import { RECHARGE_URL, useDashboard } from "../useDashboard";
import AppLine from "./AppLine";
import CardTitle from "./CardTitle";

const APPS: Array<{ kind: BrowserKind; name: string }> = [
  { kind: "chrome", name: "Chrome" },
  { kind: "firefox", name: "Firefox" },
  { kind: "edge", name: "Edge" },
];

const bigNumberSx = { fontFamily: DISPLAY_FONTS, fontWeight: 700, fontSize: 36, lineHeight: 1.2 };

export default function HomePage() {
  const { t } = useTranslation();
  const d = useDashboard();
  const countryText = d.network.countryCode || d.network.country || "-";

  return (
    <Box>
      <PageHeader
        title={t("nav.home")}
        subtitle={t("app.description")}
        actions={
          <Button variant="outlined" startIcon={<RefreshIcon />} onClick={d.refresh}>
            {t("common.refresh")}
          </Button>
        }
      />

      <Box
        sx={{
          display: "grid",
          gap: 3,
          gridTemplateColumns: "repeat(3, minmax(0, 1fr))",
          gridTemplateAreas: `"balance balance activity" "localip myips ports" "apps apps apps"`,
        }}
      >
        <Card
          data-testid="balance-card"
          sx={{ gridArea: "balance", p: 3, color: "#fff", background: "linear-gradient(135deg, #1AB394 0%, #109d82 100%)" }}
        >
          <Stack direction="row" sx={{ justifyContent: "space-between", alignItems: "center" }}>
            <Stack direction="row" spacing={1} sx={{ alignItems: "center" }}>
              <AccountBalanceWalletOutlinedIcon />
              <Typography variant="subtitle1" component="h2" sx={{ fontWeight: 600 }}>
                {t("home.ipBalance")}
              </Typography>
            </Stack>
            <Button
              variant="contained"
              onClick={() => openExternal(RECHARGE_URL)}
              sx={{ bgcolor: "#fff", color: "#109d82", "&:hover": { bgcolor: "#f0fdf9" } }}
            >
              {t("home.recharge")}
            </Button>
          </Stack>
          <Box sx={{ mt: 2, minHeight: 54, display: "flex", alignItems: "center" }}>
            {d.balanceLoading ? (
              <CircularProgress size={32} sx={{ color: "#fff" }} aria-label={t("common.loading")} />
            ) : (
              <Typography sx={{ ...bigNumberSx, fontSize: 44 }} data-testid="home-balance">
                {d.balance}
              </Typography>
            )}
          </Box>
          <Typography variant="caption" sx={{ textTransform: "uppercase", letterSpacing: 1, opacity: 0.9 }}>
            {t("home.availableIps")}
          </Typography>
          {d.balanceError && (
            <Typography variant="body2" sx={{ fontStyle: "italic", mt: 1 }} data-testid="home-balance-error">
              {d.balanceError}
            </Typography>
          )}
        </Card>

        <Card sx={{ gridArea: "activity", p: 3 }}>
          <Stack direction="row" spacing={1} sx={{ alignItems: "center", mb: 2 }}>
            <Box
              aria-hidden
              sx={{ width: 10, height: 10, borderRadius: "50%", bgcolor: "primary.main", boxShadow: "0 0 8px 2px rgba(26,179,148,0.6)" }}
            />
            <Typography variant="subtitle1" component="h2" sx={{ fontWeight: 600 }}>
              {t("home.networkStatus")}
            </Typography>
          </Stack>
          <Stack direction="row" sx={{ justifyContent: "space-between", alignItems: "center", py: 1 }}>
            <Typography color="text.secondary">{t("home.activeRuns")}</Typography>
            <Typography sx={{ fontWeight: 700, fontSize: 22 }} data-testid="home-active-runs">
              {d.activeRuns}
            </Typography>
          </Stack>
          <Divider />
          <Stack direction="row" sx={{ justifyContent: "space-between", alignItems: "center", py: 1 }}>
            <Typography color="text.secondary">{t("forwards.title")}</Typography>
            <Typography sx={{ fontWeight: 700, fontSize: 22 }} data-testid="home-forwards">
              {d.forwards}
            </Typography>
          </Stack>
        </Card>

        <Card sx={{ gridArea: "localip", p: 3 }} data-testid="local-ip-card">
          <CardTitle icon={<PublicIcon fontSize="small" />}>{t("home.localIp")}</CardTitle>
          <Typography sx={{ ...bigNumberSx, fontSize: 28, fontFamily: "monospace", my: 1 }} data-testid="home-ip">
            {d.network.ip || "-"}
          </Typography>
          <Stack direction="row" spacing={1} sx={{ alignItems: "center" }}>
            {d.network.countryCode && <FlagIcon code={d.network.countryCode} />}
            <Typography variant="body2" color="text.secondary" data-testid="home-country">
              {t("header.country")}: {countryText}
            </Typography>
          </Stack>
          <Stack direction="row" spacing={1} sx={{ alignItems: "center", mt: 1 }}>
            <Box aria-hidden sx={{ width: 8, height: 8, borderRadius: "50%", bgcolor: "#22c55e" }} />
            <Typography variant="caption" sx={{ color: "#16a34a" }}>
              {t("home.normal")}
            </Typography>
            {!d.network.eligible && (
              <Typography variant="caption" sx={{ color: "#e53935", fontWeight: 600 }}>
                {t("header.notEligible")}
              </Typography>
            )}
          </Stack>
        </Card>

        <Card sx={{ gridArea: "myips", p: 3 }}>
          <CardTitle icon={<StorageIcon fontSize="small" />}>{t("home.myIpsCount")}</CardTitle>
          <Typography sx={{ ...bigNumberSx, my: 1 }} data-testid="home-my-ips">
            {d.myIps}
          </Typography>
          <Typography variant="caption" color="text.secondary">
            Total active proxy nodes
          </Typography>
        </Card>

        <Card sx={{ gridArea: "ports", p: 3 }}>
          <Stack direction="row" sx={{ alignItems: "center", justifyContent: "space-between" }}>
            <CardTitle icon={<RouterOutlinedIcon fontSize="small" />}>{t("home.portRange")}</CardTitle>
            <IconButton size="small" aria-label={`${t("common.refresh")} ${t("home.portRange")}`} onClick={d.refreshPortRange}>
              <RefreshIcon fontSize="small" />
            </IconButton>
          </Stack>
          <Typography sx={{ ...bigNumberSx, fontSize: 28, my: 1 }} data-testid="home-port-range">
            {d.portRange.first} - {d.portRange.last}
          </Typography>
          <Typography variant="caption" color="text.secondary">
            Available local port range
          </Typography>
        </Card>

        <Card sx={{ gridArea: "apps", p: 3 }}>
          <Stack direction="row" spacing={1} sx={{ alignItems: "center", mb: 2 }}>
            <Typography variant="subtitle1" component="h2" sx={{ fontWeight: 600 }}>
              {t("home.supportedApps")}
            </Typography>
            <CheckCircleIcon fontSize="small" color="primary" aria-hidden />
          </Stack>
          <Box sx={{ display: "grid", gridTemplateColumns: "repeat(4, minmax(0, 1fr))", gap: 2 }}>
            {APPS.map((a) => (
              <AppLine key={a.kind} icon={<BrowserIcon kind={a.kind} />} name={a.name}>
                <Stack direction="row" spacing={0.5} sx={{ alignItems: "center", color: "primary.main" }}>
                  <CheckCircleIcon sx={{ fontSize: 14 }} aria-hidden />
                  <Typography variant="caption" sx={{ fontWeight: 700, letterSpacing: 0.5 }}>
                    OPTIMIZED
                  </Typography>
                </Stack>
              </AppLine>
            ))}
            <AppLine icon={<AppsIcon sx={{ fontSize: 28, color: "text.secondary" }} />} name={t("home.fullTcpProxy")}>
              <Typography variant="caption" color="text.secondary" sx={{ fontWeight: 700, letterSpacing: 0.5 }}>
                {t("home.comingSoon").toUpperCase()}
              </Typography>
            </AppLine>
          </Box>
        </Card>
      </Box>
    </Box>
  );
}
