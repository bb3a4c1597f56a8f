import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { installFakeBridge, type Answer } from "./fakeBridge";

export type CallBridge = (methods: Record<string, Answer>) => ReturnType<typeof installFakeBridge>;

// For tests of the per-method wrappers: each test gets a fresh fake bridge
// with a signed-in session, an empty local storage and a silent console.error.
export function setupCallBridge(): CallBridge {
  let remove = () => {};
  beforeEach(() => {
    window.localStorage.clear();
    vi.spyOn(console, "error").mockImplementation(() => {});
  });
  afterEach(() => {
    remove();
    vi.restoreAllMocks();
  });
  return (methods) => {
    const b = installFakeBridge({ GetSession: () => ({ authenticated: true }), ...methods });
    remove = b.remove;
    return b;
  };
}

// Name, the call, the bound method, the request it sends ("-" means none).
export type RequestCase = [string, () => Promise<unknown>, string, unknown];

export function itSendsRequests(bridge: CallBridge, cases: RequestCase[]): void {
  it.each<RequestCase>(cases)("%s", async (_name, run, method, request) => {
    const b = bridge({ [method]: () => null });
    await run();
    const call = b.calls.find((c) => c.method === method);
    expect(call?.args ? call.arg : "-").toEqual(request);
  });
}

// Name, the bound method, the call, the program's answer, the view it gives.
export type ViewCase = [string, string, () => Promise<unknown>, unknown, unknown];

export function itReadsViews(bridge: CallBridge, cases: ViewCase[]): void {
  it.each<ViewCase>(cases)("%s", async (_name, method, run, answer, view) => {
    bridge({ [method]: () => answer });
    expect(await run()).toEqual(view);
  });
}
