import CheckIcon from "@mui/icons-material/Check";
import LanguageIcon from "@mui/icons-material/Language";
import Button from "@mui/material/Button";
import IconButton from "@mui/material/IconButton";
import ListItemIcon from "@mui/material/ListItemIcon";
import ListItemText from "@mui/material/ListItemText";
import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { LANGUAGE_CHOICES, chooseLanguage, languageLabel } from "../lib/i18n";

// The globe button and its menu of languages, the current one marked.
// "labelled" shows the current language's name beside the globe.
export default function LanguageMenu({ labelled = false }: { labelled?: boolean }) {
  const { i18n } = useTranslation();
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const current = i18n.language;
  const label = languageLabel(current);
  const open = (e: React.MouseEvent<HTMLElement>) => setAnchor(e.currentTarget);

  return (
    <>
      {labelled ? (
        <Button
          data-no-drag
          color="inherit"
          startIcon={<LanguageIcon />}
          onClick={open}
          aria-haspopup="menu"
          sx={{ color: "text.primary" }}
        >
          {label}
        </Button>
      ) : (
        <IconButton data-no-drag aria-label="Language" title={label} aria-haspopup="menu" onClick={open}>
          <LanguageIcon />
        </IconButton>
      )}
      <Menu anchorEl={anchor} open={anchor !== null} onClose={() => setAnchor(null)}>
        {LANGUAGE_CHOICES.map((choice) => (
          <MenuItem
            key={choice.code}
            selected={choice.code === current}
            onClick={() => {
              setAnchor(null);
              chooseLanguage(choice.code);
            }}
          >
            <ListItemIcon>{choice.code === current ? <CheckIcon fontSize="small" /> : null}</ListItemIcon>
            <ListItemText lang={choice.code}>{choice.label}</ListItemText>
          </MenuItem>
        ))}
      </Menu>
    </>
  );
}
