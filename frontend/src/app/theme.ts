import { createTheme } from "@mui/material/styles";

export const PRIMARY = "#1AB394";
export const WARNING_RED = "#e53935";

// The system's own faces; Noto CJK covers Traditional Chinese on Linux,
// Microsoft JhengHei on Windows.
export const SYSTEM_FONTS = [
  "system-ui",
  "-apple-system",
  '"Segoe UI"',
  "Roboto",
  '"Helvetica Neue"',
  "Arial",
  '"Noto Sans"',
  '"Noto Sans CJK TC"',
  '"Microsoft JhengHei"',
  "sans-serif",
].join(", ");

// Headings and large figures; bundled with the page, never fetched.
export const DISPLAY_FONTS = `"Outfit", ${SYSTEM_FONTS}`;

export const theme = createTheme({
  palette: {
    primary: { main: PRIMARY, light: `${PRIMARY}CC`, dark: `${PRIMARY}DD`, contrastText: "#ffffff" },
    secondary: { main: "#556cd6" },
    error: { main: WARNING_RED },
    background: { default: "#f5f5f5", paper: "#ffffff" },
  },
  typography: {
    fontFamily: SYSTEM_FONTS,
    h4: { fontFamily: DISPLAY_FONTS, fontWeight: 600 },
    h5: { fontFamily: DISPLAY_FONTS, fontWeight: 600 },
    h6: { fontFamily: DISPLAY_FONTS, fontWeight: 600 },
    button: { textTransform: "none" },
  },
  shape: { borderRadius: 8 },
  components: {
    MuiButton: { styleOverrides: { root: { borderRadius: 8, textTransform: "none" } } },
    MuiCard: {
      styleOverrides: { root: { borderRadius: 12, boxShadow: "0 2px 12px rgba(15, 23, 42, 0.06)" } },
    },
    MuiOutlinedInput: { styleOverrides: { root: { borderRadius: 8 } } },
    // Keyboard focus stays visible on every control.
    MuiButtonBase: {
      styleOverrides: {
        root: { "&.Mui-focusVisible": { outline: `2px solid ${PRIMARY}`, outlineOffset: 2 } },
      },
    },
  },
});
