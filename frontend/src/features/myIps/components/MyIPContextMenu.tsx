import InfoOutlinedIcon from "@mui/icons-material/InfoOutlined";
import SettingsEthernetIcon from "@mui/icons-material/SettingsEthernet";
import Divider from "@mui/material/Divider";
import ListItemIcon from "@mui/material/ListItemIcon";
import ListItemText from "@mui/material/ListItemText";
import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import { useTranslation } from "react-i18next";
import { canForward, type MyIPRow } from "../myIpRows";

export interface MyIPMenuState {
  x: number;
  y: number;
  row: MyIPRow;
}

export default function MyIPContextMenu({
  menu,
  onDetails,
  onForward,
  onClose,
}: {
  menu: MyIPMenuState | null;
  onDetails: (row: MyIPRow) => void;
  onForward: (row: MyIPRow) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const act = (fn: (row: MyIPRow) => void) => () => {
    const row = menu?.row;
    onClose();
    if (row) fn(row);
  };
  return (
    <Menu
      open={menu !== null}
      onClose={onClose}
      anchorReference="anchorPosition"
      anchorPosition={menu ? { left: menu.x + 2, top: menu.y - 6 } : undefined}
      slotProps={{ list: { dense: true, "aria-label": t("myIps.title") } }}
    >
      <MenuItem onClick={act(onDetails)}>
        <ListItemIcon>
          <InfoOutlinedIcon fontSize="small" />
        </ListItemIcon>
        <ListItemText>{t("myIps.details")}</ListItemText>
      </MenuItem>
      <Divider />
      <MenuItem onClick={act(onForward)} disabled={!menu || !canForward(menu.row, Date.now())}>
        <ListItemIcon>
          <SettingsEthernetIcon fontSize="small" />
        </ListItemIcon>
        <ListItemText>{t("myIps.forward")}</ListItemText>
      </MenuItem>
    </Menu>
  );
}
