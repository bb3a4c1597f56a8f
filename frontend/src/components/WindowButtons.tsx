import CloseIcon from "@mui/icons-material/Close";
import CropSquareIcon from "@mui/icons-material/CropSquare";
import RemoveIcon from "@mui/icons-material/Remove";
import Box from "@mui/material/Box";
import IconButton from "@mui/material/IconButton";
import { isAppWindow, minimiseWindow, quitApp, toggleMaximiseWindow } from "../lib/bridge";

const buttonSx = { borderRadius: 1, width: 40, height: 32, color: "text.secondary" };

// Minimise, maximise/restore and close (which quits) of the frameless window;
// none in a browser's app window, which has its own.
export default function WindowButtons() {
  if (isAppWindow()) return null;
  return (
    <Box data-no-drag sx={{ display: "flex", alignItems: "center", gap: 0.5 }}>
      <IconButton aria-label="Minimise" size="small" sx={buttonSx} onClick={minimiseWindow}>
        <RemoveIcon fontSize="small" />
      </IconButton>
      <IconButton aria-label="Maximise" size="small" sx={buttonSx} onClick={toggleMaximiseWindow}>
        <CropSquareIcon fontSize="small" />
      </IconButton>
      <IconButton
        aria-label="Close"
        size="small"
        sx={{ ...buttonSx, "&:hover": { bgcolor: "#e53935", color: "#fff" } }}
        onClick={quitApp}
      >
        <CloseIcon fontSize="small" />
      </IconButton>
    </Box>
  );
}
