import type { AppMethod } from "./methods";

// A bound method: the request record (omitted for methods without one) in,
// a promise of the decoded JSON result out. A failure rejects with the
// failure text as a plain string, never an Error object.
export type BoundMethod = (arg?: unknown) => Promise<unknown>;

export type OstrelApp = { readonly [M in AppMethod]: BoundMethod };

export type EventListener = (payload: unknown) => void;

export interface OstrelRuntime {
  // Calls fn with the parsed payload of every event of that name until the
  // returned function is called.
  on(event: string, fn: EventListener): () => void;
  minimise(): Promise<void>;
  toggleMaximise(): Promise<void>;
  quit(): Promise<void>;
  openExternal(url: string): Promise<void>;
}

export interface Ostrel {
  readonly App: OstrelApp;
  readonly runtime: OstrelRuntime;
  // Which way the page reaches the program.
  readonly transport: "window" | "browser";
  // A browser window the program opened itself: it has the browser's own
  // title bar, so the page draws no window buttons and no drag regions.
  readonly appWindow: boolean;
  // Settles once the page can call the program; rejects (with the failure
  // text) when it never will, e.g. a window whose launch code was refused.
  readonly ready: Promise<void>;
}

export type RuntimeOp = "minimise" | "toggleMaximise" | "quit" | "startDrag" | "openExternal";

// How calls, window operations and events travel; one per way of hosting
// the page.
export interface Transport {
  readonly kind: "window" | "browser";
  readonly appWindow: boolean;
  readonly ready: Promise<void>;
  // Resolves with the result's JSON text; rejects with the failure text.
  call(method: string, argText: string): Promise<string>;
  // Rejects with the failure text.
  runtime(op: RuntimeOp, url?: string): Promise<void>;
  // Starts delivering events to dispatch; called once, at the first
  // subscription.
  listen(dispatch: (name: string, payload: unknown) => void): void;
}
