import Chip from "@mui/material/Chip";
import { useTranslation } from "react-i18next";

export default function ListeningChip({ listening }: { listening: boolean }) {
  const { t } = useTranslation();
  return (
    <Chip
      size="small"
      color={listening ? "success" : "error"}
      label={t(listening ? "forwards.listening" : "forwards.notListening")}
    />
  );
}
