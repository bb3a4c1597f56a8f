import AppsIcon from "@mui/icons-material/Apps";
import Box from "@mui/material/Box";
import { programIconSrc, type Program } from "../lib/bridge";

// An imported program's own icon, or a generic one when it has none.
export default function ProgramIcon({ program, size = 20 }: { program: Pick<Program, "iconBase64">; size?: number }) {
  const src = programIconSrc(program);
  if (!src) return <AppsIcon aria-hidden sx={{ fontSize: size, color: "text.secondary" }} />;
  return <Box component="img" src={src} alt="" aria-hidden sx={{ width: size, height: size, display: "block", objectFit: "contain" }} />;
}
