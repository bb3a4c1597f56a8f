import { callBackend, forwardItem, type ForwardSource } from "../../../lib/bridge";
import { list, num, record, text } from "../../../lib/bridge/fields";
import { toForward, type Forward } from "../../../lib/bridge/views";

export interface BatchFailure {
  port: number;
  reason: string;
}

export interface BatchResult {
  success: Forward[];
  failed: BatchFailure[];
}

export function toBatchResult(v: unknown): BatchResult {
  const o = record(v);
  return {
    success: list(o.success).map(toForward),
    failed: list(o.failed).map((f) => {
      const r = record(f);
      return { port: num(r.port), reason: text(r.reason) };
    }),
  };
}

export async function batchCreateForwards(items: ForwardSource[]): Promise<BatchResult> {
  const v = await callBackend("BatchCreateForwards", { items: items.map(forwardItem) }, { timeoutMs: 90_000 });
  return toBatchResult(v);
}
