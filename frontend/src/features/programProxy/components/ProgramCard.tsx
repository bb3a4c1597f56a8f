import Box from "@mui/material/Box";
import ButtonBase from "@mui/material/ButtonBase";
import Card from "@mui/material/Card";
import Tooltip from "@mui/material/Tooltip";
import Typography from "@mui/material/Typography";
import { memo, type MouseEvent } from "react";
import { programIconSrc, type Program } from "../../../lib/bridge";

function programLabel(p: Program): string {
  return p.name || p.fileName;
}

// A square card per imported program; a click opens its menu.
export default memo(function ProgramCard({
  program,
  running,
  onOpen,
}: {
  program: Program;
  running: boolean;
  onOpen: (program: Program, anchor: HTMLElement) => void;
}) {
  const icon = programIconSrc(program);
  return (
    <Box sx={{ width: 132 }}>
      <Tooltip title={program.exePath || program.fileName}>
        <Card
          className={running ? "running" : undefined}
          data-testid="program-card"
          sx={{
            aspectRatio: "1 / 1",
            border: 2,
            borderColor: running ? "primary.main" : "transparent",
            "&.running": { boxShadow: "0 0 0 4px rgba(26,179,148,0.15)" },
          }}
        >
          <ButtonBase
            aria-label={programLabel(program)}
            onClick={(e: MouseEvent<HTMLButtonElement>) => onOpen(program, e.currentTarget)}
            sx={{ width: "100%", height: "100%", flexDirection: "column", gap: 1.5 }}
          >
            {icon ? (
              <Box component="img" src={icon} alt="" sx={{ width: 48, height: 48, objectFit: "contain" }} />
            ) : (
              <Box
                aria-hidden
                sx={{
                  width: 48,
                  height: 48,
                  borderRadius: "12px",
                  bgcolor: "primary.main",
                  color: "#fff",
                  display: "flex",
                  alignItems: "center",
                  justifyContent: "center",
                  fontWeight: 700,
                  fontSize: 24,
                }}
              >
                {(program.name.charAt(0) || "E").toUpperCase()}
              </Box>
            )}
            <Box sx={{ display: "flex", alignItems: "center", gap: 0.75 }}>
              <Box
                aria-hidden
                sx={{ width: 8, height: 8, borderRadius: "50%", bgcolor: running ? "primary.main" : "grey.400" }}
              />
              <Typography variant="caption" sx={{ fontWeight: 700, letterSpacing: 1, color: running ? "primary.main" : "text.secondary" }}>
                {running ? "ACTIVE" : "READY"}
              </Typography>
            </Box>
          </ButtonBase>
        </Card>
      </Tooltip>
      <Typography variant="body2" align="center" noWrap sx={{ mt: 1, fontWeight: 500 }}>
        {programLabel(program)}
      </Typography>
    </Box>
  );
});
