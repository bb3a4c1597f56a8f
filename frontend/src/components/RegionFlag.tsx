import PublicIcon from "@mui/icons-material/Public";
import Stack from "@mui/material/Stack";
import Typography from "@mui/material/Typography";
import FlagIcon from "./FlagIcon";

// The mark of a country option: the flag of a two-letter code (hidden when
// its image fails), a globe for anything else.
export default function RegionFlag({ code, width = 20 }: { code: string; width?: number }) {
  if (/^[A-Za-z]{2}$/.test(code.trim())) return <FlagIcon code={code} width={width} />;
  return <PublicIcon aria-hidden sx={{ fontSize: width, color: "text.secondary" }} />;
}

// A country in a pick list: its mark, its name and, after it, the code.
export function RegionOption({ code, label, caption, flag = true }: { code: string; label: string; caption?: string; flag?: boolean }) {
  return (
    <Stack direction="row" spacing={1} sx={{ alignItems: "center", minWidth: 0 }}>
      {flag && <RegionFlag code={code} />}
      <Typography variant="body2" noWrap>
        {label}
      </Typography>
      {caption && (
        <Typography variant="caption" color="text.secondary">
          {caption}
        </Typography>
      )}
    </Stack>
  );
}
