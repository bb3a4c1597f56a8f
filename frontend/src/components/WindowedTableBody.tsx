import SearchOffIcon from "@mui/icons-material/SearchOff";
import Box from "@mui/material/Box";
import CircularProgress from "@mui/material/CircularProgress";
import Stack from "@mui/material/Stack";
import TableCell from "@mui/material/TableCell";
import TableRow from "@mui/material/TableRow";
import Typography from "@mui/material/Typography";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { RowWindow } from "../lib/windowedRows";

// The rows of a long list table: the empty state, or the rows in view between
// the spacers that stand for the others (lib/windowedRows).
export function WindowedRows<T>({
  rows,
  view,
  columns,
  renderRow,
}: {
  rows: readonly T[];
  view: RowWindow;
  columns: number;
  renderRow: (row: T) => ReactNode;
}) {
  const { t } = useTranslation();
  if (rows.length === 0) {
    return (
      <TableRow>
        <TableCell colSpan={columns} align="center" sx={{ py: 6, color: "text.secondary" }}>
          <Stack spacing={1} sx={{ alignItems: "center" }}>
            <SearchOffIcon aria-hidden />
            <Typography variant="body2">{t("common.noData")}</Typography>
          </Stack>
        </TableCell>
      </TableRow>
    );
  }
  return (
    <>
      {view.before > 0 && <TableRow aria-hidden sx={{ height: view.before }} />}
      {rows.slice(view.start, view.end).map(renderRow)}
      {view.after > 0 && <TableRow aria-hidden sx={{ height: view.after }} />}
    </>
  );
}

// The last row of an endlessly scrolled table: loading, or "No more data".
export function ListEndRow({
  columns,
  loading,
  hasMore,
  testId,
}: {
  columns: number;
  loading: boolean;
  hasMore: boolean;
  testId: string;
}) {
  const { t } = useTranslation();
  return (
    <TableRow data-testid={testId}>
      <TableCell colSpan={columns} align="center" sx={{ color: "text.secondary", borderBottom: 0 }}>
        {loading ? (
          <Box sx={{ display: "inline-flex", alignItems: "center", gap: 1 }}>
            <CircularProgress size={16} aria-hidden />
            {t("common.loading")}
          </Box>
        ) : hasMore ? null : (
          t("ipPool.noMoreData", "No more data")
        )}
      </TableCell>
    </TableRow>
  );
}
