import { failureText } from "./errors";
import { SseParser } from "./sse";
import type { RuntimeOp, Transport } from "./types";

export const TOKEN_KEY = "ostrel.serveToken";
const RECONNECT_DELAY_MS = 1000;

// What the browser transport takes from the page; tests pass fakes.
export interface BrowserEnv {
  fetch: typeof fetch;
  location: Pick<Location, "hash" | "pathname" | "search">;
  history: Pick<History, "replaceState" | "state">;
  storage: Pick<Storage, "getItem" | "setItem"> | null;
  open: (url: string, target: string, features: string) => unknown;
  delay: (ms: number) => Promise<void>;
}

export function defaultBrowserEnv(win: Window): BrowserEnv {
  let storage: Storage | null = null;
  try {
    storage = win.localStorage;
  } catch {
    // Storage switched off: the token lives only as long as the page.
  }
  return {
    fetch: win.fetch.bind(win),
    location: win.location,
    history: win.history,
    storage,
    open: (url, target, features) => win.open(url, target, features),
    delay: (ms) => new Promise((resolve) => win.setTimeout(resolve, ms)),
  };
}

// Takes the token from "#token=..." (then stores it and removes the fragment
// from the address bar), else the one stored by an earlier load.
export function takeToken(env: BrowserEnv): string {
  const fragment = new URLSearchParams(env.location.hash.replace(/^#/, ""));
  const fromFragment = fragment.get("token");
  if (fromFragment) {
    try {
      env.storage?.setItem(TOKEN_KEY, fromFragment);
    } catch {
      // Keeping it for a reload is a convenience only.
    }
    env.history.replaceState(env.history.state, "", env.location.pathname + env.location.search);
    return fromFragment;
  }
  try {
    return env.storage?.getItem(TOKEN_KEY) ?? "";
  } catch {
    return "";
  }
}

// Browser mode: the program serves the page on loopback and answers calls
// over HTTP; events come as server-sent events.
export class BrowserTransport implements Transport {
  readonly kind = "browser";
  private readonly token: string;

  constructor(private readonly env: BrowserEnv) {
    this.token = takeToken(env);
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

  private headers(): Record<string, string> {
    return { Authorization: `Bearer ${this.token}` };
  }

  private async post(path: string, body: string): Promise<string> {
    let res: Response;
    let text: string;
    try {
      res = await this.env.fetch(path, {
        method: "POST",
        headers: { ...this.headers(), "Content-Type": "application/json" },
        body,
      });
      text = await res.text();
    } catch (e) {
      throw `backend unreachable: ${failureText(e)}`;
    }
    if (res.ok) return text;
    // The body is the failure text exactly.
    throw text !== "" ? text : `HTTP ${res.status}`;
  }

  // Reads the event stream until the page goes away, reconnecting after a
  // drop; a refused token ends it, since retrying cannot help.
  private async readEvents(dispatch: (name: string, payload: unknown) => void): Promise<void> {
    for (;;) {
      try {
        const res = await this.env.fetch("/api/events", { headers: this.headers() });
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
