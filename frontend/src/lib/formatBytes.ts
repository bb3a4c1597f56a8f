const UNITS = ["B", "KB", "MB", "GB"] as const;

// 12.5 MB: bytes without decimals, larger units with one.
export function formatBytes(value: number): string {
  if (!Number.isFinite(value) || value <= 0) return "0 B";
  let n = value;
  let unit = 0;
  while (n >= 1024 && unit < UNITS.length - 1) {
    n /= 1024;
    unit++;
  }
  return `${unit === 0 ? n.toFixed(0) : n.toFixed(1)} ${UNITS[unit]}`;
}
