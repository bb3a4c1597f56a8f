import ListItemIcon from "@mui/material/ListItemIcon";
import ListItemText from "@mui/material/ListItemText";
import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import type { MouseEvent, ReactNode } from "react";

// A row's menu, opened at the pointer position `at` (none: closed).
export function PointerMenu({
  at,
  label,
  onClose,
  children,
}: {
  at: { x: number; y: number } | null;
  label: string;
  onClose: () => void;
  children: ReactNode;
}) {
  return (
    <Menu
      open={at !== null}
      onClose={onClose}
      anchorReference="anchorPosition"
      anchorPosition={at ? { left: at.x + 2, top: at.y - 6 } : undefined}
      slotProps={{ list: { dense: true, "aria-label": label } }}
    >
      {children}
    </Menu>
  );
}

// One entry of a menu: an icon and its text; `danger` paints it red.
export function MenuAction({
  icon,
  label,
  onClick,
  disabled,
  danger = false,
}: {
  icon: ReactNode;
  label: string;
  onClick: (e: MouseEvent<HTMLLIElement>) => void;
  disabled?: boolean;
  danger?: boolean;
}) {
  return (
    <MenuItem onClick={onClick} disabled={disabled} sx={danger ? { color: "error.main" } : undefined}>
      <ListItemIcon>{icon}</ListItemIcon>
      <ListItemText>{label}</ListItemText>
    </MenuItem>
  );
}
