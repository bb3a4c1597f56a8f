import RefreshIcon from "@mui/icons-material/Refresh";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import CircularProgress from "@mui/material/CircularProgress";
import Portal from "@mui/material/Portal";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import PageHeader from "./PageHeader";
import Toast, { type KeyedToast } from "./Toast";

const TOAST_MS = 4000;

// The frame of a page around one long list: title, subtitle and actions on
// top, the page's content filling the rest, and its toast at the top.
export default function ListPage({
  title,
  subtitle,
  subtitleTestId,
  actions,
  toast,
  closableToast = false,
  children,
}: {
  title: string;
  subtitle: string;
  subtitleTestId: string;
  actions: ReactNode;
  toast: KeyedToast;
  closableToast?: boolean;
  children: ReactNode;
}) {
  return (
    <Box sx={{ height: "100%", display: "flex", flexDirection: "column", minHeight: 0 }}>
      <PageHeader title={title} subtitle={subtitle} subtitleTestId={subtitleTestId} actions={actions} gap={2} />

      {children}

      <Portal>
        <Toast
          key={toast.toastKey}
          toast={toast.toast}
          onClose={toast.closeToast}
          autoHideMs={TOAST_MS}
          placement="top"
          closable={closableToast}
        />
      </Portal>
    </Box>
  );
}

// Reloads the list; shows that it is busy while any page of it loads.
export function RefreshButton({ busy, label, onClick }: { busy: boolean; label: string; onClick: () => void }) {
  const { t } = useTranslation();
  return (
    <Button
      variant="outlined"
      startIcon={busy ? <CircularProgress size={16} /> : <RefreshIcon />}
      disabled={busy}
      onClick={onClick}
    >
      {busy ? t("common.loading") : label}
    </Button>
  );
}
