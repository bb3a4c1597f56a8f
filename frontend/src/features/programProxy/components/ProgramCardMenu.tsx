import CleaningServicesIcon from "@mui/icons-material/CleaningServices";
import DeleteOutlinedIcon from "@mui/icons-material/DeleteOutlined";
import PlayArrowIcon from "@mui/icons-material/PlayArrow";
import StopCircleOutlinedIcon from "@mui/icons-material/StopCircleOutlined";
import Divider from "@mui/material/Divider";
import Menu from "@mui/material/Menu";
import { useTranslation } from "react-i18next";
import { MenuAction } from "../../../components/ContextMenu";

export type CardAction = "start" | "stop" | "clearCache" | "delete";

export default function ProgramCardMenu({
  anchor,
  onClose,
  onAction,
}: {
  anchor: HTMLElement | null;
  onClose: () => void;
  onAction: (action: CardAction) => void;
}) {
  const { t } = useTranslation();
  return (
    <Menu
      open={anchor !== null}
      anchorEl={anchor}
      onClose={onClose}
      anchorOrigin={{ vertical: "bottom", horizontal: "left" }}
      slotProps={{ list: { dense: true } }}
    >
      <MenuAction
        icon={<PlayArrowIcon fontSize="small" color="primary" />}
        label={t("programProxy.startApp")}
        onClick={() => onAction("start")}
      />
      <MenuAction
        icon={<StopCircleOutlinedIcon fontSize="small" />}
        label={t("programProxy.stopProxy")}
        onClick={() => onAction("stop")}
      />
      <Divider />
      <MenuAction
        icon={<CleaningServicesIcon fontSize="small" />}
        label={t("programProxy.clearCache")}
        onClick={() => onAction("clearCache")}
      />
      <MenuAction
        icon={<DeleteOutlinedIcon fontSize="small" color="error" />}
        label={t("programProxy.deleteApp")}
        onClick={() => onAction("delete")}
        danger
      />
    </Menu>
  );
}
