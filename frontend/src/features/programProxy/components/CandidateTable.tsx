import Table from "@mui/material/Table";
import TableBody from "@mui/material/TableBody";
import TableCell from "@mui/material/TableCell";
import TableContainer from "@mui/material/TableContainer";
import TableHead from "@mui/material/TableHead";
import TableRow from "@mui/material/TableRow";
import Typography from "@mui/material/Typography";
import { memo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { Candidate } from "../programRules";

export interface CandidateColumn {
  header: string;
  cell: (c: Candidate) => ReactNode;
}

const CandidateRow = memo(function CandidateRow({
  candidate,
  columns,
  selected,
  onSelect,
}: {
  candidate: Candidate;
  columns: readonly CandidateColumn[];
  selected: boolean;
  onSelect: (id: string) => void;
}) {
  return (
    <TableRow
      hover
      selected={selected}
      aria-selected={selected}
      data-testid="candidate-row"
      onClick={() => onSelect(candidate.id)}
      sx={{ cursor: "pointer" }}
    >
      {columns.map((col) => (
        <TableCell key={col.header}>{col.cell(candidate)}</TableCell>
      ))}
    </TableRow>
  );
});

// One tab's proxies; a click selects a row.
export default function CandidateTable({
  candidates,
  columns,
  selectedId,
  onSelect,
  label,
}: {
  candidates: readonly Candidate[];
  columns: readonly CandidateColumn[];
  selectedId: string;
  onSelect: (id: string) => void;
  label: string;
}) {
  const { t } = useTranslation();
  return (
    <TableContainer sx={{ maxHeight: 360, border: 1, borderColor: "divider", borderRadius: "8px" }}>
      <Table size="small" stickyHeader aria-label={label}>
        <TableHead>
          <TableRow>
            {columns.map((col) => (
              <TableCell key={col.header} sx={{ fontWeight: 600 }}>
                {col.header}
              </TableCell>
            ))}
          </TableRow>
        </TableHead>
        <TableBody>
          {candidates.length === 0 ? (
            <TableRow>
              <TableCell colSpan={columns.length} align="center">
                <Typography variant="body2" color="text.secondary">
                  {t("common.noData")}
                </Typography>
              </TableCell>
            </TableRow>
          ) : (
            candidates.map((c) => (
              <CandidateRow key={c.id} candidate={c} columns={columns} selected={c.id === selectedId} onSelect={onSelect} />
            ))
          )}
        </TableBody>
      </Table>
    </TableContainer>
  );
}
