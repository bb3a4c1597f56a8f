import Box from "@mui/material/Box";
import { useState } from "react";
import { flagUrl } from "./flags";

// The flag of a region code; nothing for an empty code or an image that
// fails to load.
export default function FlagIcon({ code, width = 20 }: { code: string; width?: number }) {
  const [broken, setBroken] = useState(false);
  const src = flagUrl(code);
  if (!src || broken) return null;
  return (
    <Box
      component="img"
      src={src}
      alt=""
      aria-hidden
      onError={() => setBroken(true)}
      sx={{ width, height: (width * 3) / 4, borderRadius: "2px", objectFit: "cover", display: "inline-block", flexShrink: 0 }}
    />
  );
}
