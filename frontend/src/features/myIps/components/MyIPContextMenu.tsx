import InfoOutlinedIcon from "@mui/icons-material/InfoOutlined";
import SettingsEthernetIcon from "@mui/icons-material/SettingsEthernet";
import Divider from "@mui/material/Divider";
import { useTranslation } from "react-i18next";
import { MenuAction, PointerMenu } from "../../../components/ContextMenu";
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
    <PointerMenu at={menu} label={t("myIps.title")} onClose={onClose}>
      <MenuAction icon={<InfoOutlinedIcon fontSize="small" />} label={t("myIps.details")} onClick={act(onDetails)} />
      <Divider />
      <MenuAction
        icon={<SettingsEthernetIcon fontSize="small" />}
        label={t("myIps.forward")}
        onClick={act(onForward)}
        disabled={!menu || !canForward(menu.row, Date.now())}
      />
    </PointerMenu>
  );
}
