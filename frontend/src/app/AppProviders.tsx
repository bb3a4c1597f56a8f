import CssBaseline from "@mui/material/CssBaseline";
import { ThemeProvider } from "@mui/material/styles";
import type { ReactNode } from "react";
import { UpdateProvider } from "../features/update";
import { theme } from "./theme";

// Theme and update controller around every page; the router is the caller's
// (the browser's history in the program, memory in tests).
export default function AppProviders({ children }: { children: ReactNode }) {
  return (
    <ThemeProvider theme={theme}>
      <CssBaseline />
      <UpdateProvider>{children}</UpdateProvider>
    </ThemeProvider>
  );
}
