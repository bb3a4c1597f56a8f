import type { Translate } from "../../lib/errors";

const two = (n: number) => String(n).padStart(2, "0");

// "2026/2/3 09:05" in local time; "-" without an expiry.
export function expiryText(unixSeconds: number): string {
  if (!(unixSeconds > 0)) return "-";
  const d = new Date(unixSeconds * 1000);
  return `${d.getFullYear()}/${d.getMonth() + 1}/${d.getDate()} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

// Whole hours left, or the minutes within the last hour; expired at zero.
export function remainingText(expireAt: number, nowMs: number, t: Translate): string {
  const left = expireAt * 1000 - nowMs;
  if (!(expireAt > 0) || !(left > 0)) return t("myIps.expired");
  const hours = Math.floor(left / 3_600_000);
  if (hours > 0) return `${hours}${t("myIps.hours")}`;
  return `${Math.floor((left % 3_600_000) / 60_000)}${t("myIps.minutes")}`;
}
