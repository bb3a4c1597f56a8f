import type { Settings } from "../../lib/bridge";
import type { NetworkInterface, SaveNetworkSettingsInput } from "./api/networkInterfaces";

export type BindingMode = "auto" | "manual";

// The address values shown in the network panel and sent when saving.
export interface NetworkDetails {
  ipv4: string;
  subnetMask: string;
  gateway: string;
}

export const EMPTY_DETAILS: NetworkDetails = { ipv4: "", subnetMask: "", gateway: "" };

export const MIN_START_PORT = 1025;
export const MAX_PORT = 65535;

// The port range as typed, or null when it is not one the program accepts:
// a start from 1025 to 65535 and at least one port, ending by 65535.
export function validatePortRange(startText: string, countText: string): { start: number; count: number } | null {
  const start = Number.parseInt(startText.trim(), 10);
  const count = Number.parseInt(countText.trim(), 10);
  if (!Number.isFinite(start) || start < MIN_START_PORT || start > MAX_PORT) return null;
  if (!Number.isFinite(count) || count < 1 || start + count > MAX_PORT) return null;
  return { start, count };
}

// The page's reading of stored settings.
export function bindingFromSettings(s: Settings): {
  mode: BindingMode;
  selected: NetworkInterface | null;
  details: NetworkDetails;
} {
  const n = s.network;
  const mode: BindingMode = n.mode.toLowerCase() === "auto" ? "auto" : "manual";
  const selected: NetworkInterface | null = n.interfaceId
    ? {
        id: n.interfaceId,
        mode: n.mode || "manual",
        name: n.name,
        ipv4: n.ipv4,
        subnetMask: n.subnetMask,
        gateway: n.gateway,
        isDefault: false,
        isSelected: false,
      }
    : null;
  return { mode, selected, details: { ipv4: n.ipv4, subnetMask: n.subnetMask, gateway: n.gateway } };
}

// One entry of the list: the addresses of an interface share its id.
export function sameEntry(a: NetworkInterface, b: NetworkInterface): boolean {
  return a.id === b.id && a.ipv4 === b.ipv4;
}

// The interface the panel shows for the mode: in auto mode the system's
// default adapter; in manual mode the stored choice, found as the same entry,
// else by address, id or name. Undefined only for an empty list.
export function pickInterface(
  mode: BindingMode,
  list: readonly NetworkInterface[],
  selected: NetworkInterface | null,
): NetworkInterface | undefined {
  if (list.length === 0) return undefined;
  const manual = list.filter((i) => i.mode === "manual");
  const defaultManual = manual.find((i) => i.isDefault);
  const marked = list.find((i) => i.isSelected);
  if (mode === "auto") return defaultManual ?? manual[0] ?? marked ?? list[0];
  const same = selected ? list.find((i) => sameEntry(i, selected)) : undefined;
  const byAddress = selected?.ipv4 ? list.find((i) => i.ipv4 === selected.ipv4) : undefined;
  const byId = selected ? list.find((i) => i.id === selected.id) : undefined;
  const byName = selected?.name ? list.find((i) => i.name === selected.name) : undefined;
  return same ?? byAddress ?? byId ?? byName ?? marked ?? manual[0] ?? list[0];
}

export function sameDetails(a: NetworkDetails, b: NetworkDetails): boolean {
  return a.ipv4 === b.ipv4 && a.subnetMask === b.subnetMask && a.gateway === b.gateway;
}

export function detailsOf(i: NetworkInterface): NetworkDetails {
  return { ipv4: i.ipv4, subnetMask: i.subnetMask, gateway: i.gateway };
}

// What saving sends for the binding; null in manual mode without a chosen
// interface (then only the port range is saved).
export function networkRequest(
  mode: BindingMode,
  selected: NetworkInterface | null,
  details: NetworkDetails,
): SaveNetworkSettingsInput | null {
  if (mode === "manual" && !selected) return null;
  return {
    mode: mode === "auto" ? "auto" : selected?.mode || "manual",
    interfaceId: mode === "auto" ? "" : (selected?.id ?? ""),
    name: selected?.name ?? "",
    ipv4: details.ipv4,
    subnetMask: details.subnetMask,
    gateway: details.gateway,
  };
}

// How many forwards did not come back after the binding moved them.
export function failedRestoreCount(answer: unknown): number {
  const failed = answer !== null && typeof answer === "object" ? (answer as { failed?: unknown }).failed : undefined;
  return Array.isArray(failed) ? failed.length : 0;
}

export function partialRestoreMessage(failed: number): string {
  return `Network switched with partial restore: ${failed} forwards failed to restore.`;
}
