import Card from "@mui/material/Card";
import Table from "@mui/material/Table";
import TableBody from "@mui/material/TableBody";
import TableContainer from "@mui/material/TableContainer";
import TableHead from "@mui/material/TableHead";
import TableRow from "@mui/material/TableRow";
import type { SxProps, Theme } from "@mui/material/styles";
import type { ReactNode, RefObject } from "react";
import { useRowWindow } from "../lib/windowedRows";
import { ListEndRow, WindowedRows } from "./WindowedTableBody";

// A long list table in a card that fills the rest of the page: sticky header,
// only the rows in view rendered (every row is `rowHeight` high), and a last
// row that tells whether scrolling loads more.
export default function EndlessTable<T>({
  rows,
  columns,
  rowHeight,
  header,
  headerSx,
  renderRow,
  enableScroll,
  hasMore,
  loadingMore,
  scrollerRef,
  onScroll,
  testId,
  endTestId,
}: {
  rows: readonly T[];
  columns: number;
  rowHeight: number;
  // The cells of the header row.
  header: ReactNode;
  headerSx?: SxProps<Theme>;
  renderRow: (row: T) => ReactNode;
  enableScroll: boolean;
  hasMore: boolean;
  loadingMore: boolean;
  scrollerRef: RefObject<HTMLDivElement | null>;
  onScroll: (el: HTMLElement) => void;
  testId: string;
  endTestId: string;
}) {
  const { window: view, track } = useRowWindow(scrollerRef, rows.length, rowHeight);
  return (
    <Card sx={{ flex: 1, minHeight: 0, display: "flex" }}>
      <TableContainer
        ref={scrollerRef}
        data-testid={testId}
        onScroll={(e) => {
          track();
          onScroll(e.currentTarget);
        }}
        onContextMenu={(e) => e.preventDefault()}
        sx={{ flex: 1, minHeight: 0, overflow: "auto" }}
      >
        <Table stickyHeader size="small">
          <TableHead>
            <TableRow sx={headerSx}>{header}</TableRow>
          </TableHead>
          <TableBody>
            <WindowedRows rows={rows} view={view} columns={columns} renderRow={renderRow} />
            {enableScroll && rows.length > 0 && (
              <ListEndRow columns={columns} loading={loadingMore} hasMore={hasMore} testId={endTestId} />
            )}
          </TableBody>
        </Table>
      </TableContainer>
    </Card>
  );
}

// One entry of such a table: opens on a click, offers its menu at the pointer
// on a right click. Long cell texts are cut so that every row keeps `height`.
export function EndlessTableRow<T>({
  row,
  rowId,
  testId,
  height,
  maxCellWidth,
  selected,
  onOpen,
  onMenu,
  children,
}: {
  row: T;
  rowId: string;
  testId: string;
  height: number;
  maxCellWidth: number;
  selected?: boolean;
  onOpen: (row: T) => void;
  onMenu: (row: T, x: number, y: number) => void;
  children: ReactNode;
}) {
  return (
    <TableRow
      hover
      selected={selected}
      data-testid={testId}
      data-row-id={rowId}
      onClick={() => onOpen(row)}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu(row, e.clientX, e.clientY);
      }}
      sx={{
        cursor: "pointer",
        height,
        "& > td": { py: 0, whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis", maxWidth: maxCellWidth },
      }}
    >
      {children}
    </TableRow>
  );
}
