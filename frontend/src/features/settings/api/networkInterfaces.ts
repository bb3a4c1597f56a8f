import { callBackend } from "../../../lib/bridge";
import { first, flag, record, text } from "../../../lib/bridge/fields";

export interface NetworkInterface {
  id: string;
  mode: string;
  name: string;
  ipv4: string;
  subnetMask: string;
  gateway: string;
  isDefault: boolean;
  isSelected: boolean;
}

export function toNetworkInterface(v: unknown): NetworkInterface {
  const o = record(v);
  return {
    id: text(o.id),
    mode: text(o.mode, "manual"),
    name: text(o.name),
    ipv4: text(o.ipv4),
    subnetMask: text(first(o, "subnet_mask", "subnetMask")),
    gateway: text(o.gateway),
    isDefault: flag(first(o, "is_default", "isDefault")),
    isSelected: flag(first(o, "is_selected", "isSelected")),
  };
}

// Shown when the program cannot list its interfaces.
export const FALLBACK_NETWORK_INTERFACES: readonly NetworkInterface[] = [
  {
    id: "all",
    mode: "all",
    name: "All Interfaces (0.0.0.0)",
    ipv4: "0.0.0.0",
    subnetMask: "",
    gateway: "",
    isDefault: false,
    isSelected: false,
  },
  {
    id: "loopback",
    mode: "loopback",
    name: "Local Loopback (127.0.0.1)",
    ipv4: "127.0.0.1",
    subnetMask: "255.0.0.0",
    gateway: "",
    isDefault: true,
    isSelected: true,
  },
];

export interface SaveNetworkSettingsInput {
  mode?: string;
  interfaceId?: string;
  name?: string;
  ipv4?: string;
  subnetMask?: string;
  gateway?: string;
}

// Never fails: without an answer the page still offers all interfaces and
// the loopback.
export async function listNetworkInterfaces(): Promise<NetworkInterface[]> {
  try {
    const v = await callBackend("ListNetworkInterfaces");
    return (Array.isArray(v) ? v : []).map(toNetworkInterface);
  } catch (e) {
    console.error("Failed to list network interfaces:", e);
    return FALLBACK_NETWORK_INTERFACES.map((i) => ({ ...i }));
  }
}

// The answer as received; the settings page reads its `failed` list.
export async function saveNetworkSettings(input: SaveNetworkSettingsInput): Promise<unknown> {
  return callBackend("SaveNetworkSettings", {
    mode: input.mode ?? "manual",
    interface_id: input.interfaceId ?? "",
    name: input.name ?? "",
    ipv4: input.ipv4 ?? "",
    subnet_mask: input.subnetMask ?? "",
    gateway: input.gateway ?? "",
  });
}
