import Chip from "@mui/material/Chip";
import TableCell from "@mui/material/TableCell";
import { memo, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import EndlessTable, { EndlessTableRow } from "../../../components/EndlessTable";
import { isExpired, rowLatency, type MyIPRow } from "../myIpRows";
import { expiryText } from "../timeTexts";

const COLUMNS = 9;
// Every row has this height (long texts are cut), so that long lists can
// render only the rows in view.
const ROW_HEIGHT = 44;

export type RowMenuHandler = (row: MyIPRow, x: number, y: number) => void;

export function StatusChip({ row }: { row: MyIPRow }) {
  const { t } = useTranslation();
  if (isExpired(row, Date.now())) return <Chip size="small" color="error" label={t("myIps.expired")} />;
  return row.online ? (
    <Chip size="small" color="success" label={t("myIps.online")} />
  ) : (
    <Chip size="small" color="warning" label={t("myIps.offline")} />
  );
}

// One IP; memoised so that reloading or appending re-renders only rows that
// changed.
const MyIPTableRow = memo(function MyIPTableRow({
  row,
  onOpen,
  onMenu,
}: {
  row: MyIPRow;
  onOpen: (row: MyIPRow) => void;
  onMenu: RowMenuHandler;
}) {
  const { t } = useTranslation();
  const port = row.boundForwards[0]?.localPort;
  const latency = rowLatency(row);
  return (
    <EndlessTableRow row={row} rowId={row.id} testId="my-ip-row" height={ROW_HEIGHT} maxCellWidth={220} onOpen={onOpen} onMenu={onMenu}>
      <TableCell sx={{ fontFamily: "monospace" }}>{row.exitIp || "-"}</TableCell>
      <TableCell>{row.countryShort || row.country || "-"}</TableCell>
      <TableCell>{row.state || "-"}</TableCell>
      <TableCell>{row.city || "-"}</TableCell>
      <TableCell>{row.isp || "-"}</TableCell>
      <TableCell data-testid="my-ip-port">
        {port ? (
          <Chip size="small" color="primary" label={port} />
        ) : (
          <Chip size="small" variant="outlined" label={t("myIps.idle")} />
        )}
      </TableCell>
      <TableCell>{latency === null ? "-" : <Chip size="small" color="success" variant="outlined" label={`${latency}ms`} />}</TableCell>
      <TableCell>{expiryText(row.expireAt)}</TableCell>
      <TableCell>
        <StatusChip row={row} />
      </TableCell>
    </EndlessTableRow>
  );
});

export default function MyIPsTable({
  rows,
  enableScroll,
  hasMore,
  loadingMore,
  scrollerRef,
  onScroll,
  onOpen,
  onMenu,
}: {
  rows: readonly MyIPRow[];
  enableScroll: boolean;
  hasMore: boolean;
  loadingMore: boolean;
  scrollerRef: RefObject<HTMLDivElement | null>;
  onScroll: (el: HTMLElement) => void;
  onOpen: (row: MyIPRow) => void;
  onMenu: RowMenuHandler;
}) {
  const { t } = useTranslation();
  return (
    <EndlessTable
      rows={rows}
      columns={COLUMNS}
      rowHeight={ROW_HEIGHT}
      enableScroll={enableScroll}
      hasMore={hasMore}
      loadingMore={loadingMore}
      scrollerRef={scrollerRef}
      onScroll={onScroll}
      testId="my-ips-table"
      endTestId="my-ips-list-end"
      headerSx={{ "& > th": { whiteSpace: "nowrap" } }}
      header={
        <>
          <TableCell>{t("myIps.exitIp")}</TableCell>
          <TableCell>{t("myIps.country")}</TableCell>
          <TableCell>{t("myIps.state")}</TableCell>
          <TableCell>{t("myIps.city")}</TableCell>
          <TableCell>{t("myIps.isp")}</TableCell>
          <TableCell>{t("myIps.localPort")}</TableCell>
          <TableCell>{t("myIps.latency")}</TableCell>
          <TableCell>{t("myIps.expiryTime")}</TableCell>
          <TableCell>{t("myIps.status")}</TableCell>
        </>
      }
      renderRow={(r) => <MyIPTableRow key={r.id} row={r} onOpen={onOpen} onMenu={onMenu} />}
    />
  );
}
