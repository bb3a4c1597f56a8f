import SearchIcon from "@mui/icons-material/Search";
import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Card from "@mui/material/Card";
import Stack from "@mui/material/Stack";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

// The filters above a list in one row, ended by Reset and Search.
export default function FilterBar({
  onReset,
  onSearch,
  children,
}: {
  onReset: () => void;
  onSearch: () => void;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <Card sx={{ p: 2, mb: 2 }}>
      <Stack direction="row" spacing={2} sx={{ alignItems: "center" }}>
        {children}
        <Box sx={{ display: "flex", gap: 1, flexShrink: 0 }}>
          <Button variant="outlined" onClick={onReset}>
            {t("common.reset")}
          </Button>
          <Button variant="contained" startIcon={<SearchIcon />} onClick={onSearch}>
            {t("common.search")}
          </Button>
        </Box>
      </Stack>
    </Card>
  );
}
