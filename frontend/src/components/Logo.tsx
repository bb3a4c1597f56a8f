import Box from "@mui/material/Box";
import logoUrl from "../assets/logo.svg";

export default function Logo({ height = 40 }: { height?: number }) {
  return <Box component="img" src={logoUrl} alt="Ostrel Logo" sx={{ height, width: "auto", display: "block" }} draggable={false} />;
}
