import Alert from "@mui/material/Alert";
import Stack from "@mui/material/Stack";
import { useTranslation } from "react-i18next";
import type { StoreNotice } from "../../lib/bridge";
import { useStoreNotices } from "./useStoreNotices";

function noticeKey(n: StoreNotice): string {
  switch (n.file) {
    case "settings.db":
      return "storeNotice.settingsReset";
    case "program_proxy.db":
      return "storeNotice.programSetAside";
    default:
      return "storeNotice.recordSetAside";
  }
}

// Above every signed-in page: stored records the program could not read and
// set aside, until the user closes each notice.
export default function StoreNotices() {
  const { t } = useTranslation();
  const { notices, dismiss } = useStoreNotices();
  if (notices.length === 0) return null;
  return (
    <Stack spacing={1} sx={{ mb: 2 }}>
      {notices.map((n) => (
        <Alert
          key={`${n.file}\n${n.backupKey}`}
          severity="warning"
          data-testid="store-notice"
          onClose={() => dismiss(n)}
          closeText={t("common.close")}
        >
          {t(noticeKey(n), { backupKey: n.backupKey, file: n.file })}
        </Alert>
      ))}
    </Stack>
  );
}
