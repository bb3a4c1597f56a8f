import Box from "@mui/material/Box";
import Fade from "@mui/material/Fade";
import Stack from "@mui/material/Stack";
import Typography from "@mui/material/Typography";
import { useTranslation } from "react-i18next";

const FEATURES = [
  { key: "feature1", emoji: "🌍", fadeMs: 1000 },
  { key: "feature2", emoji: "⚡", fadeMs: 1200 },
  { key: "feature3", emoji: "🛡️", fadeMs: 1400 },
] as const;

// The three selling points beside the sign-in form.
export default function FeatureList() {
  const { t } = useTranslation();
  return (
    <Stack spacing={3} sx={{ maxWidth: 520 }}>
      {FEATURES.map((f) => (
        <Fade key={f.key} in appear timeout={f.fadeMs}>
          <Box sx={{ display: "flex", gap: 2, alignItems: "flex-start" }}>
            <Box
              aria-hidden
              sx={{
                fontSize: 24,
                width: 48,
                height: 48,
                flexShrink: 0,
                borderRadius: 3,
                bgcolor: "rgba(255,255,255,0.7)",
                display: "flex",
                alignItems: "center",
                justifyContent: "center",
              }}
            >
              {f.emoji}
            </Box>
            <Box>
              <Typography variant="h6" component="h3" sx={{ color: "#0f3d33" }}>
                {t(`login.${f.key}.title`)}
              </Typography>
              <Typography variant="body2" sx={{ color: "#35594f" }}>
                {t(`login.${f.key}.desc`)}
              </Typography>
            </Box>
          </Box>
        </Fade>
      ))}
    </Stack>
  );
}
