import { BrowserTransport, defaultBrowserEnv } from "./browserTransport";
import { installDragRegions } from "./drag";
import { failureText } from "./errors";
import { EventHub } from "./events";
import { APP_METHODS, type AppMethod } from "./methods";
import type { BoundMethod, Ostrel, OstrelApp, Transport } from "./types";
import { WindowTransport } from "./windowTransport";

export type { Ostrel, OstrelApp, OstrelRuntime, BoundMethod, EventListener } from "./types";
export { APP_METHODS, type AppMethod } from "./methods";

function boundMethod(transport: Transport, method: AppMethod): BoundMethod {
  return async (arg?: unknown) => {
    // No request: an empty argument, which the program reads as none.
    const argText = arg === undefined ? "" : JSON.stringify(arg);
    const text = await transport.call(method, argText);
    if (text === "") return null;
    try {
      return JSON.parse(text) as unknown;
    } catch (e) {
      throw `invalid result of ${method}: ${failureText(e)}`;
    }
  };
}

// window.ostrel over the given transport.
export function createOstrel(transport: Transport): Ostrel {
  const hub = new EventHub();
  // Events are delivered from the first subscription on; a page that never
  // listens opens no event stream.
  let listening = false;
  const on = (event: string, fn: (payload: unknown) => void) => {
    if (!listening) {
      listening = true;
      transport.listen((name, payload) => hub.dispatch(name, payload));
    }
    return hub.on(event, fn);
  };
  const app = Object.fromEntries(APP_METHODS.map((m) => [m, boundMethod(transport, m)])) as OstrelApp;
  return Object.freeze({
    App: Object.freeze(app),
    runtime: Object.freeze({
      on,
      minimise: () => transport.runtime("minimise"),
      toggleMaximise: () => transport.runtime("toggleMaximise"),
      quit: () => transport.runtime("quit"),
      openExternal: (url: string) => transport.runtime("openExternal", url),
    }),
    transport: transport.kind,
    appWindow: transport.appWindow,
    ready: transport.ready,
  });
}

// The window's message handler when the page runs in the program's window,
// else HTTP to the program that served the page.
export function chooseTransport(win: Window): Transport {
  const handler = win.webkit?.messageHandlers?.ostrel;
  if (handler) return new WindowTransport(handler, win);
  return new BrowserTransport(defaultBrowserEnv(win));
}

// Installs window.ostrel and the drag regions once; later calls return the
// installed object.
export function installOstrel(win: Window = window): Ostrel {
  if (win.ostrel) return win.ostrel;
  const transport = chooseTransport(win);
  const ostrel = createOstrel(transport);
  Object.defineProperty(win, "ostrel", { value: ostrel, configurable: false, enumerable: true, writable: false });
  if (transport.appWindow) return ostrel;
  installDragRegions(win.document, {
    startDrag: () => {
      transport.runtime("startDrag").catch((e: unknown) => console.error("[ostrel] startDrag failed:", failureText(e)));
    },
    toggleMaximise: () => {
      ostrel.runtime.toggleMaximise().catch((e: unknown) => console.error("[ostrel] toggleMaximise failed:", failureText(e)));
    },
  });
  return ostrel;
}
