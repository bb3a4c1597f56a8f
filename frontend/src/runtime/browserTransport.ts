import { failureText } from "./errors";
import { SseParser } from "./sse";
import type { RuntimeOp, Transport } from "./types";

export const TOKEN_KEY = "ostrel.serveToken";
// Marks a tab as a window the program opened with a launch code, so that a
// reload knows it (the token itself is never stored there).
export const APP_WINDOW_KEY = "ostrel.appWindow";
// Why a window the program opened cannot reach it: its launch code was used
// or has expired, or the program is gone.
export const LAUNCH_REFUSED = "launch code not valid";
// The event on the page's window when that happens later, to a page already
// shown.
export const LOST_EVENT = "ostrel:lost";
const RECONNECT_DELAY_MS = 1000;

// What the browser transport takes from the page; tests pass fakes.
export interface BrowserEnv {
  fetch: typeof fetch;
  location: Pick<Location, "hash" | "pathname" | "search">;
  history: Pick<History, "replaceState" | "state">;
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  tabStorage: Pick<Storage, "getItem" | "setItem"> | null;
  open: (url: string, target: string, features: string) => unknown;
  // Told when a window the program opened finds its token refused.
  lost: () => void;
  delay: (ms: number) => Promise<void>;
}

export function defaultBrowserEnv(win: Window): BrowserEnv {
  let storage: Storage | null = null;
  let tabStorage: Storage | null = null;
  try {
    storage = win.localStorage;
    tabStorage = win.sessionStorage;
  } catch {
    // Storage switched off: the token lives only as long as the page.
  }
  return {
    fetch: win.fetch.bind(win),
    location: win.location,
    history: win.history,
    storage,
    tabStorage,
    open: (url, target, features) => win.open(url, target, features),
    lost: () => win.dispatchEvent(new Event(LOST_EVENT)),
    delay: (ms) => new Promise((resolve) => win.setTimeout(resolve, ms)),
  };
}

function dropFragment(env: BrowserEnv) {
  env.history.replaceState(env.history.state, "", env.location.pathname + env.location.search);
}

function remember(storage: BrowserEnv["storage"], key: string, value: string) {
  try {
    storage?.setItem(key, value);
  } catch {
    // A convenience for a reload only.
  }
}

function recall(storage: BrowserEnv["storage"], key: string): string {
  try {
    return storage?.getItem(key) ?? "";
  } catch {
    return "";
  }
}

// Takes the token from "#token=..." (then stores it and removes the fragment
// from the address bar), else the one stored by an earlier load.
export function takeToken(env: BrowserEnv): string {
  const fromFragment = new URLSearchParams(env.location.hash.replace(/^#/, "")).get("token");
  if (fromFragment) {
    remember(env.storage, TOKEN_KEY, fromFragment);
    dropFragment(env);
    return fromFragment;
  }
  return recall(env.storage, TOKEN_KEY);
}

// Browser mode: the program serves the page on loopback and answers calls
// over HTTP; events come as server-sent events.
//
// A window the program opened itself comes with "#launch=CODE" instead of
// the token: the code is traded once for the token, which is kept in this
// page's memory only. Reloaded, such a window has no way back in.
export class BrowserTransport implements Transport {
  readonly kind = "browser";
  readonly appWindow: boolean;
  private readonly token: Promise<string>;
  readonly ready: Promise<void>;

  constructor(private readonly env: BrowserEnv) {
    const launch = new URLSearchParams(env.location.hash.replace(/^#/, "")).get("launch");
    if (launch) {
      dropFragment(env);
      remember(env.tabStorage, APP_WINDOW_KEY, "1");
      this.appWindow = true;
      this.token = this.trade(launch);
    } else if (recall(env.tabStorage, APP_WINDOW_KEY) === "1") {
      this.appWindow = true;
      this.token = Promise.reject(LAUNCH_REFUSED);
    } else {
      this.appWindow = false;
      this.token = Promise.resolve(takeToken(env));
    }
    this.ready = this.token.then(() => undefined);
    // Whoever waits for the page's start sees a refusal; nobody else must.
    this.ready.catch(() => undefined);
  }

  private async trade(code: string): Promise<string> {
    let res: Response;
    let text: string;
    try {
      res = await this.env.fetch("/api/session", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ code }),
      });
      text = await res.text();
    } catch (e) {
      throw `backend unreachable: ${failureText(e)}`;
    }
    if (res.status === 401) throw LAUNCH_REFUSED;
    if (!res.ok) throw text !== "" ? text : `HTTP ${res.status}`;
    let token: unknown;
    try {
      token = (JSON.parse(text) as { token?: unknown } | null)?.token;
    } catch {
      // Said below.
    }
    if (typeof token !== "string" || token === "") throw "invalid answer of /api/session";
    return token;
  }

  async call(method: string, argText: string): Promise<string> {
    return this.post(`/api/${encodeURIComponent(method)}`, argText);
  }

  async runtime(op: RuntimeOp, url?: string): Promise<void> {
    switch (op) {
      case "quit":
        await this.post("/api/runtime/quit", "");
        return;
      case "openExternal":
        this.env.open(url ?? "", "_blank", "noopener");
        return;
      default:
        // No window to move or resize: the browser owns it.
        return;
    }
  }

  listen(dispatch: (name: string, payload: unknown) => void): void {
    void this.readEvents(dispatch);
  }

  private async headers(): Promise<Record<string, string>> {
    return { Authorization: `Bearer ${await this.token}` };
  }

  private async post(path: string, body: string): Promise<string> {
    const auth = await this.headers();
    let res: Response;
    let text: string;
    try {
      res = await this.env.fetch(path, {
        method: "POST",
        headers: { ...auth, "Content-Type": "application/json" },
        body,
      });
      text = await res.text();
    } catch (e) {
      throw `backend unreachable: ${failureText(e)}`;
    }
    if (res.ok) return text;
    // A window the program opened has no way to a new token: the program
    // behind it was restarted without it (an elevated update) or replaced.
    if (res.status === 401 && this.appWindow) this.env.lost();
    // The body is the failure text exactly.
    throw text !== "" ? text : `HTTP ${res.status}`;
  }

  // Reads the event stream until the page goes away, reconnecting after a
  // drop; a refused token ends it, since retrying cannot help.
  private async readEvents(dispatch: (name: string, payload: unknown) => void): Promise<void> {
    let auth: Record<string, string>;
    try {
      auth = await this.headers();
    } catch {
      // The page says why.
      return;
    }
    for (;;) {
      try {
        const res = await this.env.fetch("/api/events", { headers: auth });
        if (res.status === 401 || res.status === 403) {
          console.error(`[ostrel] event stream refused: HTTP ${res.status}`);
          return;
        }
        if (res.ok && res.body) await this.readStream(res.body, dispatch);
      } catch {
        // Dropped: try again below.
      }
      await this.env.delay(RECONNECT_DELAY_MS);
    }
  }

  private async readStream(
    body: ReadableStream<Uint8Array>,
    dispatch: (name: string, payload: unknown) => void,
  ): Promise<void> {
    const reader = body.getReader();
    const decoder = new TextDecoder();
    const parser = new SseParser();
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      for (const ev of parser.push(decoder.decode(value, { stream: true }))) {
        let payload: unknown;
        try {
          payload = JSON.parse(ev.data);
        } catch {
          console.error(`[ostrel] event "${ev.event}" carries no JSON`);
          continue;
        }
        dispatch(ev.event, payload);
      }
    }
  }
}
