import Box from "@mui/material/Box";
import Button from "@mui/material/Button";
import Chip from "@mui/material/Chip";
import Stack from "@mui/material/Stack";
import Typography from "@mui/material/Typography";
import { useTranslation } from "react-i18next";
import DetailsDialog, { DetailField, ExitIpHeading, PortInput } from "../../../components/DetailsDialog";
import { isExpired, type MyIPRow } from "../myIpRows";
import { expiryText, remainingText } from "../timeTexts";

export default function MyIPDetailsDialog({
  row,
  portInput,
  onPortInput,
  onForward,
  onClose,
}: {
  row: MyIPRow | null;
  portInput: string;
  onPortInput: (v: string) => void;
  onForward: () => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const now = Date.now();
  return (
    <DetailsDialog
      open={row !== null}
      testId="my-ip-details-dialog"
      badge={row?.online && <Chip size="small" color="success" label={t("myIps.online")} />}
      onClose={onClose}
    >
      {row && (
        <>
          <ExitIpHeading label={t("myIps.exitIp")} ip={row.exitIp || "-"} />
          <Stack direction="row" spacing={1} sx={{ mb: 2 }}>
            {row.isp && <Chip size="small" label={row.isp} />}
            {row.countryShort && <Chip size="small" variant="outlined" label={row.countryShort} />}
            {row.isAPIWhitelist && <Chip size="small" color="info" label={t("myIps.sourceApiWhitelist")} />}
          </Stack>
          <Box sx={{ display: "grid", gridTemplateColumns: "repeat(3, 1fr)", gap: 2, mb: 2 }}>
            <DetailField label={t("myIps.session")} breakAnywhere>
              {row.session || "-"}
            </DetailField>
            <DetailField label={`${t("myIps.state")} / ${t("myIps.city")}`} breakAnywhere>
              {`${row.state || "-"} / ${row.city || "-"}`}
            </DetailField>
            <DetailField label={t("myIps.expiryTime")} breakAnywhere>
              {`${expiryText(row.expireAt)} (${remainingText(row.expireAt, now, t)})`}
            </DetailField>
          </Box>
          {row.boundForwards.length > 0 ? (
            <>
              <Typography variant="subtitle2" sx={{ mb: 1 }}>
                {t("myIps.boundPorts")}
              </Typography>
              <Stack direction="row" spacing={1} sx={{ flexWrap: "wrap" }}>
                {row.boundForwards.map((f) => (
                  <Box
                    key={f.localPort}
                    data-testid="my-ip-bound-port"
                    sx={{ px: 1.5, py: 0.75, border: 1, borderColor: "divider", borderRadius: 2, fontFamily: "monospace" }}
                  >
                    {`${f.localIp}:${f.localPort}`}
                  </Box>
                ))}
              </Stack>
            </>
          ) : (
            <>
              <Typography variant="subtitle2" sx={{ mb: 1 }}>
                {t("myIps.forwardToPort")}
              </Typography>
              <Stack direction="row" spacing={1}>
                <PortInput value={portInput} onChange={onPortInput} />
                <Button variant="contained" disabled={!row.online || isExpired(row, now)} onClick={onForward}>
                  {t("myIps.forward")}
                </Button>
              </Stack>
            </>
          )}
        </>
      )}
    </DetailsDialog>
  );
}
