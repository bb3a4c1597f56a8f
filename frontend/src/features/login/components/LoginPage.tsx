import SystemUpdateAltIcon from "@mui/icons-material/SystemUpdateAlt";
import Visibility from "@mui/icons-material/Visibility";
import VisibilityOff from "@mui/icons-material/VisibilityOff";
import Alert from "@mui/material/Alert";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Checkbox from "@mui/material/Checkbox";
import CircularProgress from "@mui/material/CircularProgress";
import Fade from "@mui/material/Fade";
import FormControlLabel from "@mui/material/FormControlLabel";
import IconButton from "@mui/material/IconButton";
import InputAdornment from "@mui/material/InputAdornment";
import Stack from "@mui/material/Stack";
import TextField from "@mui/material/TextField";
import Tooltip from "@mui/material/Tooltip";
import Typography from "@mui/material/Typography";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import LanguageMenu from "../../../components/LanguageMenu";
import Logo from "../../../components/Logo";
import WindowButtons from "../../../components/WindowButtons";
import { getSession, login } from "../../../lib/bridge";
import { loginErrorMessage, toErrorText } from "../../../lib/errors";
import { readRememberedLogin, rememberLogin } from "../rememberedLogin";
import FeatureList from "./FeatureList";

// What the page needs of the program's update; the app shell passes it in so
// that the sign-in feature does not depend on the update feature.
export interface LoginUpdate {
  checking: boolean;
  // A mandatory update is pending: sign-in waits for it.
  forced: boolean;
  openUpdateDialog: () => Promise<void>;
}

export default function LoginPage({ update }: { update: LoginUpdate }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [showPassword, setShowPassword] = useState(false);
  const [remember, setRemember] = useState(false);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState("");
  const submittingRef = useRef(false);
  const alive = useRef(true);
  const forcedUpdate = update.forced;

  useEffect(() => {
    alive.current = true;
    getSession().then(
      (s) => {
        if (alive.current && s.authenticated) navigate("/home", { replace: true });
      },
      () => {},
    );
    const remembered = readRememberedLogin();
    if (remembered.remember) {
      setRemember(true);
      setEmail(remembered.email);
    }
    return () => {
      alive.current = false;
    };
  }, [navigate]);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (submittingRef.current) return;
    if (forcedUpdate) {
      update.openUpdateDialog().catch(() => {});
      return;
    }
    submittingRef.current = true;
    setSubmitting(true);
    setError("");
    try {
      await login(email, password);
      rememberLogin(remember, email);
      if (alive.current) navigate("/home");
    } catch (err) {
      if (alive.current) setError(loginErrorMessage(toErrorText(err), t));
    } finally {
      submittingRef.current = false;
      if (alive.current) setSubmitting(false);
    }
  };

  return (
    <Box sx={{ height: "100vh", display: "flex" }}>
      <Box
        sx={{
          flex: 1,
          background: "linear-gradient(150deg, #e8f8f3 0%, #d3f2e8 45%, #b9e9d9 100%)",
          display: "flex",
          flexDirection: "column",
          justifyContent: "center",
          px: 8,
          gap: 5,
        }}
      >
        <Box sx={{ alignSelf: "flex-start" }}>
          <Logo height={40} />
        </Box>
        <Fade in appear timeout={800}>
          <Typography
            variant="h3"
            component="h2"
            sx={{ fontFamily: '"Literata", Georgia, serif', fontWeight: 600, color: "#0f3d33", maxWidth: 520 }}
          >
            {t("login.heroTitle")}
          </Typography>
        </Fade>
        <FeatureList />
      </Box>

      <Box sx={{ flex: 1, display: "flex", flexDirection: "column", bgcolor: "background.paper" }}>
        <Box data-drag-region sx={{ height: 48, px: 1, display: "flex", alignItems: "center", justifyContent: "flex-end" }}>
          <WindowButtons />
        </Box>
        <Stack direction="row" spacing={1} sx={{ justifyContent: "flex-end", px: 2 }}>
          <Tooltip title={t("header.checkUpdate")}>
            <span>
              <IconButton
                aria-label={t("header.checkUpdate")}
                onClick={() => void update.openUpdateDialog()}
                disabled={update.checking}
              >
                {update.checking ? <CircularProgress size={20} /> : <SystemUpdateAltIcon />}
              </IconButton>
            </span>
          </Tooltip>
          <LanguageMenu />
        </Stack>

        <Box sx={{ flex: 1, display: "flex", alignItems: "center", justifyContent: "center", px: 4 }}>
          <Fade in appear timeout={1000}>
            <Box component="form" onSubmit={(e: FormEvent) => void submit(e)} noValidate sx={{ width: "100%", maxWidth: 400 }}>
              <Typography variant="h4" component="h1" sx={{ mb: 1 }}>
                {t("login.welcome")}
              </Typography>
              <Typography color="text.secondary" sx={{ mb: 3 }}>
                {t("login.subtitle")}
              </Typography>
              <Stack spacing={2}>
                {error && (
                  <Alert severity="error" role="alert">
                    {error}
                  </Alert>
                )}
                {forcedUpdate && <Alert severity="warning">{t("header.forceUpdateRequired")}</Alert>}
                <TextField
                  label={t("login.email")}
                  type="email"
                  autoComplete="email"
                  value={email}
                  onChange={(e) => setEmail(e.target.value)}
                  fullWidth
                />
                <TextField
                  label={t("login.password")}
                  type={showPassword ? "text" : "password"}
                  autoComplete="current-password"
                  value={password}
                  onChange={(e) => setPassword(e.target.value)}
                  fullWidth
                  slotProps={{
                    input: {
                      endAdornment: (
                        <InputAdornment position="end">
                          <IconButton
                            aria-label={showPassword ? t("login.hidePassword") : t("login.showPassword")}
                            onClick={() => setShowPassword((v) => !v)}
                            // Keeps the focus in the password field.
                            onMouseDown={(e) => e.preventDefault()}
                            edge="end"
                          >
                            {showPassword ? <VisibilityOff /> : <Visibility />}
                          </IconButton>
                        </InputAdornment>
                      ),
                    },
                  }}
                />
                <FormControlLabel
                  control={<Checkbox checked={remember} onChange={(e) => setRemember(e.target.checked)} />}
                  label={t("login.rememberMe")}
                />
                <Button
                  type="submit"
                  variant="contained"
                  size="large"
                  fullWidth
                  disabled={submitting || forcedUpdate}
                  aria-label={t("login.loginButton")}
                  sx={{ height: 48 }}
                >
                  {submitting ? <CircularProgress size={22} color="inherit" /> : t("login.loginButton")}
                </Button>
              </Stack>
            </Box>
          </Fade>
        </Box>
      </Box>
    </Box>
  );
}
