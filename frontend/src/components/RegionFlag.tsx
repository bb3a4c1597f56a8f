import PublicIcon from "@mui/icons-material/Public";
import FlagIcon from "./FlagIcon";

// The mark of a country option: the flag of a two-letter code (hidden when
// its image fails), a globe for anything else.
export default function RegionFlag({ code, width = 20 }: { code: string; width?: number }) {
  if (/^[A-Za-z]{2}$/.test(code.trim())) return <FlagIcon code={code} width={width} />;
  return <PublicIcon aria-hidden sx={{ fontSize: width, color: "text.secondary" }} />;
}
