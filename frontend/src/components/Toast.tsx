import Alert, { type AlertColor } from "@mui/material/Alert";
import Snackbar from "@mui/material/Snackbar";

export interface ToastState {
  open: boolean;
  message: string;
  severity: AlertColor;
}

export const CLOSED_TOAST: ToastState = { open: false, message: "", severity: "info" };

// A transient message at the top or bottom centre.
export default function Toast({
  toast,
  onClose,
  autoHideMs,
  placement = "top",
  closable = false,
}: {
  toast: ToastState;
  onClose: () => void;
  autoHideMs: number;
  placement?: "top" | "bottom";
  closable?: boolean;
}) {
  return (
    <Snackbar
      open={toast.open}
      autoHideDuration={autoHideMs}
      onClose={(_e, reason) => {
        if (reason !== "clickaway") onClose();
      }}
      anchorOrigin={{ vertical: placement, horizontal: "center" }}
    >
      <Alert severity={toast.severity} variant="filled" onClose={closable ? onClose : undefined} sx={{ width: "100%" }}>
        {toast.message}
      </Alert>
    </Snackbar>
  );
}
