import Typography from "@mui/material/Typography";
import { useTranslation } from "react-i18next";

// Stands for a page that is still to come: its title only.
export default function PlaceholderPage({ titleKey }: { titleKey: string }) {
  const { t } = useTranslation();
  return (
    <Typography variant="h4" component="h1">
      {t(titleKey)}
    </Typography>
  );
}
