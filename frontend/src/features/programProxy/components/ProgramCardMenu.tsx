import CleaningServicesIcon from "@mui/icons-material/CleaningServices";
import DeleteOutlinedIcon from "@mui/icons-material/DeleteOutlined";
import PlayArrowIcon from "@mui/icons-material/PlayArrow";
import StopCircleOutlinedIcon from "@mui/icons-material/StopCircleOutlined";
import Divider from "@mui/material/Divider";
import ListItemIcon from "@mui/material/ListItemIcon";
import ListItemText from "@mui/material/ListItemText";
import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import { useTranslation } from "react-i18next";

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
      <MenuItem onClick={() => onAction("start")}>
        <ListItemIcon>
          <PlayArrowIcon fontSize="small" color="primary" />
        </ListItemIcon>
        <ListItemText>{t("programProxy.startApp")}</ListItemText>
      </MenuItem>
      <MenuItem onClick={() => onAction("stop")}>
        <ListItemIcon>
          <StopCircleOutlinedIcon fontSize="small" />
        </ListItemIcon>
        <ListItemText>{t("programProxy.stopProxy")}</ListItemText>
      </MenuItem>
      <Divider />
      <MenuItem onClick={() => onAction("clearCache")}>
        <ListItemIcon>
          <CleaningServicesIcon fontSize="small" />
        </ListItemIcon>
        <ListItemText>{t("programProxy.clearCache")}</ListItemText>
      </MenuItem>
      <MenuItem onClick={() => onAction("delete")} sx={{ color: "error.main" }}>
        <ListItemIcon>
          <DeleteOutlinedIcon fontSize="small" color="error" />
        </ListItemIcon>
        <ListItemText>{t("programProxy.deleteApp")}</ListItemText>
      </MenuItem>
    </Menu>
  );
}
