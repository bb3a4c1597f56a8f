import Checkbox from "@mui/material/Checkbox";
import Chip from "@mui/material/Chip";
import TableCell from "@mui/material/TableCell";
import { memo, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import EndlessTable, { EndlessTableRow } from "../../../components/EndlessTable";
import type { Paging } from "../poolPaging";
import { maskIp, type PoolRow } from "../poolRows";

const COLUMNS = 9;
// Every row has this height (long texts are cut), so that long lists can
// render only the rows in view.
const ROW_HEIGHT = 40;

export type RowMenuHandler = (row: PoolRow, x: number, y: number) => void;

const dash = (v: string) => v || "-";

// One entry; memoised so that a selection change re-renders only the rows
// whose box changed.
const PoolTableRow = memo(function PoolTableRow({
  row,
  checked,
  onToggle,
  onOpen,
  onMenu,
}: {
  row: PoolRow;
  checked: boolean;
  onToggle: (id: string) => void;
  onOpen: (row: PoolRow) => void;
  onMenu: RowMenuHandler;
}) {
  return (
    <EndlessTableRow
      row={row}
      rowId={row.id}
      testId="pool-row"
      height={ROW_HEIGHT}
      maxCellWidth={240}
      selected={checked}
      onOpen={onOpen}
      onMenu={onMenu}
    >
      <TableCell padding="checkbox" onClick={(e) => e.stopPropagation()}>
        <Checkbox size="small" checked={checked} onChange={() => onToggle(row.id)} slotProps={{ input: { "aria-label": row.exitIp } }} />
      </TableCell>
      <TableCell sx={{ fontFamily: "monospace" }} data-testid="pool-exit-ip">
        {maskIp(row.exitIp)}
      </TableCell>
      <TableCell>{dash(row.countryShort)}</TableCell>
      <TableCell>{dash(row.state)}</TableCell>
      <TableCell>{dash(row.city)}</TableCell>
      <TableCell>{row.asn ? `AS${row.asn}` : "-"}</TableCell>
      <TableCell>
        {row.latency === null ? "-" : <Chip size="small" color="success" variant="outlined" label={`${row.latency}ms`} />}
      </TableCell>
      <TableCell>{row.isp}</TableCell>
      <TableCell>{row.zipcode}</TableCell>
    </EndlessTableRow>
  );
});

export default function PoolTable({
  rows,
  selected,
  paging,
  loadingMore,
  scrollerRef,
  onScroll,
  onToggle,
  onToggleAll,
  onOpen,
  onMenu,
}: {
  rows: readonly PoolRow[];
  selected: ReadonlySet<string>;
  paging: Paging;
  loadingMore: boolean;
  scrollerRef: RefObject<HTMLDivElement | null>;
  onScroll: (el: HTMLElement) => void;
  onToggle: (id: string) => void;
  onToggleAll: () => void;
  onOpen: (row: PoolRow) => void;
  onMenu: RowMenuHandler;
}) {
  const { t } = useTranslation();
  const selectedCount = rows.reduce((n, r) => (selected.has(r.id) ? n + 1 : n), 0);
  const all = rows.length > 0 && selectedCount === rows.length;

  return (
    <EndlessTable
      rows={rows}
      columns={COLUMNS}
      rowHeight={ROW_HEIGHT}
      enableScroll={paging.enableScroll}
      hasMore={paging.hasMore}
      loadingMore={loadingMore}
      scrollerRef={scrollerRef}
      onScroll={onScroll}
      testId="pool-table"
      endTestId="pool-list-end"
      header={
        <>
          <TableCell padding="checkbox">
            <Checkbox
              size="small"
              checked={all}
              indeterminate={selectedCount > 0 && !all}
              disabled={rows.length === 0}
              onChange={onToggleAll}
              slotProps={{ input: { "aria-label": t("ipPool.all") } }}
            />
          </TableCell>
          <TableCell>{t("ipPool.exitIp")}</TableCell>
          <TableCell>{t("ipPool.country")}</TableCell>
          <TableCell>{t("ipPool.state")}</TableCell>
          <TableCell>{t("ipPool.city")}</TableCell>
          <TableCell>{t("ipPool.asn")}</TableCell>
          <TableCell>{t("ipPool.latency")}</TableCell>
          <TableCell>{t("ipPool.isp")}</TableCell>
          <TableCell>{t("ipPool.zipcode")}</TableCell>
        </>
      }
      renderRow={(r) => (
        <PoolTableRow key={r.id} row={r} checked={selected.has(r.id)} onToggle={onToggle} onOpen={onOpen} onMenu={onMenu} />
      )}
    />
  );
}
