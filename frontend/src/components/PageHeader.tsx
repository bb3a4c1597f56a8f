import Box from "@mui/material/Box";
import Stack from "@mui/material/Stack";
import Typography from "@mui/material/Typography";
import type { ReactNode } from "react";

// The top of a page: its title and one line about it, the page's actions on
// the right. `gap` is the space below it, in theme units.
export default function PageHeader({
  title,
  subtitle,
  subtitleTestId,
  actions,
  gap = 3,
}: {
  title: string;
  subtitle: string;
  subtitleTestId?: string;
  actions: ReactNode;
  gap?: number;
}) {
  return (
    <Stack direction="row" sx={{ alignItems: "flex-start", justifyContent: "space-between", mb: gap }}>
      <Box>
        <Typography variant="h4" component="h1">
          {title}
        </Typography>
        <Typography color="text.secondary" data-testid={subtitleTestId}>
          {subtitle}
        </Typography>
      </Box>
      {actions}
    </Stack>
  );
}
