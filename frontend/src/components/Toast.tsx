import Alert, { type AlertColor } from "@mui/material/Alert";
import Snackbar from "@mui/material/Snackbar";
import { useCallback, useState } from "react";

export interface ToastState {
  open: boolean;
  message: string;
  severity: AlertColor;
}

export const CLOSED_TOAST: ToastState = { open: false, message: "", severity: "info" };

// The one way a page raises a toast: severity first, then the text.
export type ShowToast = (severity: AlertColor, message: string) => void;

// A page's toast where each message is a new element: one raised while a
// dialog is open then comes after the dialog and stays visible to assistive
// technology. Render it as <Toast key={toastKey} toast={toast} …/>.
export function useKeyedToast() {
  const [toast, setToast] = useState<ToastState>(CLOSED_TOAST);
  const [toastKey, setToastKey] = useState(0);
  const showToast = useCallback<ShowToast>((severity, message) => {
    setToastKey((k) => k + 1);
    setToast({ open: true, severity, message });
  }, []);
  const closeToast = useCallback(() => setToast((s) => ({ ...s, open: false })), []);
  return { toast, toastKey, showToast, closeToast };
}

export type KeyedToast = ReturnType<typeof useKeyedToast>;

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
