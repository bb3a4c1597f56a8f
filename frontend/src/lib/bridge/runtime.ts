import type { EventListener, OstrelRuntime } from "../../runtime";

// The window operations and events of the page runtime; each is a no-op while
// the runtime is missing (page opened outside the program).

function runtime(): Partial<OstrelRuntime> | undefined {
  return (window as { ostrel?: { runtime?: Partial<OstrelRuntime> } }).ostrel?.runtime;
}

function run(name: string, op: (() => Promise<void>) | undefined): void {
  if (!op) return;
  op().catch((e: unknown) => console.error(`[runtime] ${name} failed:`, e));
}

export function minimiseWindow(): void {
  const r = runtime();
  run("minimise", r?.minimise?.bind(r));
}

export function toggleMaximiseWindow(): void {
  const r = runtime();
  run("toggleMaximise", r?.toggleMaximise?.bind(r));
}

export function quitApp(): void {
  const r = runtime();
  run("quit", r?.quit?.bind(r));
}

// In the system's browser (browser mode: a new tab).
export function openExternal(url: string): void {
  const r = runtime();
  run("openExternal", r?.openExternal ? () => r.openExternal!(url) : undefined);
}

// Subscribes to a program event; the returned function ends the subscription.
export function onBackendEvent(name: string, fn: EventListener): () => void {
  const r = runtime();
  return r?.on ? r.on(name, fn) : () => {};
}

// A browser window the program opened: the browser draws the frame.
export function isAppWindow(): boolean {
  return (window as { ostrel?: { appWindow?: boolean } }).ostrel?.appWindow === true;
}
