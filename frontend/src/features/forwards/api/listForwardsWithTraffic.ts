import { callBackend, toForward, type Forward } from "../../../lib/bridge";

// A forward with the live figures the program keeps per port.
export interface ForwardWithTraffic extends Forward {
  activeConnections: number;
  totalConnections: number;
  bytesSent: number;
  bytesReceived: number;
}

function count(v: unknown): number {
  const n = Number(v);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export function toForwardWithTraffic(v: unknown): ForwardWithTraffic {
  const o = (v !== null && typeof v === "object" ? v : {}) as Record<string, unknown>;
  return {
    ...toForward(v),
    activeConnections: count(o.active_connections),
    totalConnections: count(o.total_connections),
    bytesSent: count(o.bytes_sent),
    bytesReceived: count(o.bytes_received),
  };
}

// ListForwards, keeping the connection and byte counts that the shared
// Forward view leaves out.
export async function listForwardsWithTraffic(): Promise<ForwardWithTraffic[]> {
  const v = (await callBackend("ListForwards")) as { results?: unknown } | null;
  const results = Array.isArray(v?.results) ? v.results : [];
  return results.map(toForwardWithTraffic);
}
