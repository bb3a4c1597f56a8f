import Box from "@mui/material/Box";
import chromeUrl from "../assets/browsers/chrome.svg";
import edgeUrl from "../assets/browsers/edge.svg";
import firefoxUrl from "../assets/browsers/firefox.svg";

export type BrowserKind = "chrome" | "firefox" | "edge";

const ICONS: Record<BrowserKind, string> = { chrome: chromeUrl, firefox: firefoxUrl, edge: edgeUrl };
const NAMES: Record<BrowserKind, string> = { chrome: "Chrome", firefox: "Firefox", edge: "Edge" };

export default function BrowserIcon({ kind, size = 28 }: { kind: BrowserKind; size?: number }) {
  return <Box component="img" src={ICONS[kind]} alt={NAMES[kind]} sx={{ width: size, height: size, display: "block" }} />;
}
