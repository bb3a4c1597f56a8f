import Box from "@mui/material/Box";
import CssBaseline from "@mui/material/CssBaseline";
import { ThemeProvider } from "@mui/material/styles";
import Typography from "@mui/material/Typography";
import { useTranslation } from "react-i18next";
import Logo from "../components/Logo";
import { theme } from "./theme";

// What a window the program opened shows when it cannot reach the program:
// its launch code is used up (a reload) or expired, or the program ended.
export default function OpenAgain() {
  const { t } = useTranslation();
  return (
    <ThemeProvider theme={theme}>
      <CssBaseline />
      <Box
        role="alert"
        sx={{ height: "100vh", display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center", gap: 3 }}
      >
        <Logo />
        <Typography variant="h5">{t("launch.openAgain")}</Typography>
      </Box>
    </ThemeProvider>
  );
}
