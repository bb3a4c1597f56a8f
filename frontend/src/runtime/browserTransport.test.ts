import { describe, expect, it, vi } from "vitest";
import { APP_WINDOW_KEY, BrowserTransport, LAUNCH_REFUSED, TOKEN_KEY, type BrowserEnv } from "./browserTransport";
import { createOstrel } from "./index";

interface Request {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | undefined;
}

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
  };
}

// A page at http://127.0.0.1:PORT/PATH#HASH with a fake server behind fetch.
function fakePage(opts: {
  hash?: string;
  pathname?: string;
  search?: string;
  stored?: Record<string, string>;
  tabStored?: Record<string, string>;
  respond?: (req: Request) => Response | Promise<Response>;
}) {
  const requests: Request[] = [];
  const replaced: string[] = [];
  const opened: unknown[][] = [];
  let lost = 0;
  const storage = memoryStorage(opts.stored);
  const tabStorage = memoryStorage(opts.tabStored);
  const delays: number[] = [];
  let wake: (() => void) | null = null;
  const env: BrowserEnv = {
    fetch: vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const req: Request = {
        url: String(input),
        method: init?.method ?? "GET",
        headers: (init?.headers ?? {}) as Record<string, string>,
        body: init?.body as string | undefined,
      };
      requests.push(req);
      return (opts.respond ?? (() => new Response("null", { status: 200 })))(req);
    }) as typeof fetch,
    location: { hash: opts.hash ?? "", pathname: opts.pathname ?? "/", search: opts.search ?? "" },
    history: { state: { idx: 3 }, replaceState: (_s: unknown, _t: string, url?: string | URL | null) => void replaced.push(String(url)) },
    storage,
    tabStorage,
    open: (...args: unknown[]) => opened.push(args),
    lost: () => void lost++,
    delay: (ms: number) => {
      delays.push(ms);
      return new Promise<void>((resolve) => (wake = resolve));
    },
  };
  const wakeUp = () => {
    const w = wake;
    wake = null;
    w?.();
  };
  return { env, requests, replaced, opened, storage, tabStorage, delays, wakeUp, lost: () => lost };
}

function text(body: string, status: number, type = "text/plain; charset=utf-8") {
  return new Response(body, { status, headers: { "Content-Type": type } });
}

// An event stream whose chunks the test pushes.
function pushStream() {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const stream = new ReadableStream<Uint8Array>({ start: (c) => void (controller = c) });
  const enc = new TextEncoder();
  return {
    stream,
    push: (s: string) => controller.enqueue(enc.encode(s)),
    pushBytes: (b: Uint8Array) => controller.enqueue(b),
    close: () => controller.close(),
    fail: () => controller.error(new TypeError("network error")),
  };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("browser transport: token", () => {
  it("takes the token from the fragment, stores it and removes the fragment", async () => {
    const page = fakePage({ hash: "#token=abc123", pathname: "/ip-pool", search: "?x=1" });
    const ostrel = createOstrel(new BrowserTransport(page.env));
    expect(page.storage.data.get(TOKEN_KEY)).toBe("abc123");
    expect(page.replaced).toEqual(["/ip-pool?x=1"]);
    await ostrel.App.GetSession();
    expect(page.requests[0]?.headers.Authorization).toBe("Bearer abc123");
  });

  it("uses the stored token after a reload and leaves the address alone", async () => {
    const page = fakePage({ stored: { [TOKEN_KEY]: "kept" } });
    const ostrel = createOstrel(new BrowserTransport(page.env));
    await ostrel.App.GetSession();
    expect(page.requests[0]?.headers.Authorization).toBe("Bearer kept");
    expect(page.replaced).toEqual([]);
  });

  it("a new token in the fragment replaces the stored one", () => {
    const page = fakePage({ hash: "#token=new", stored: { [TOKEN_KEY]: "old" } });
    new BrowserTransport(page.env);
    expect(page.storage.data.get(TOKEN_KEY)).toBe("new");
  });

  it("works without storage", async () => {
    const page = fakePage({ hash: "#token=t1" });
    page.env.storage = null;
    const ostrel = createOstrel(new BrowserTransport(page.env));
    await ostrel.App.GetSession();
    expect(page.requests[0]?.headers.Authorization).toBe("Bearer t1");
  });
});

describe("browser transport: a window the program opened", () => {
  // The program's side of /api/session: one code, good once.
  const program = (code: string, token: string) => {
    let used = false;
    return (req: Request) => {
      if (req.url !== "/api/session") return text('{"authenticated":true}', 200, "application/json");
      if (used || req.body !== JSON.stringify({ code })) return text(LAUNCH_REFUSED, 401);
      used = true;
      return text(JSON.stringify({ token }), 200, "application/json");
    };
  };

  it("trades the launch code for the token once and keeps the token in memory only", async () => {
    const page = fakePage({ hash: "#launch=c0de", pathname: "/login", respond: program("c0de", "secret-token") });
    const ostrel = createOstrel(new BrowserTransport(page.env));
    expect(page.replaced).toEqual(["/login"]);
    await ostrel.ready;
    expect(ostrel.appWindow).toBe(true);
    await ostrel.App.GetSession();
    await ostrel.App.GetSession();
    expect(page.requests.map((r) => [r.url, r.headers.Authorization])).toEqual([
      ["/api/session", undefined],
      ["/api/GetSession", "Bearer secret-token"],
      ["/api/GetSession", "Bearer secret-token"],
    ]);
    expect([...page.storage.data.values(), ...page.tabStorage.data.values()]).not.toContain("secret-token");
    expect(page.tabStorage.data.get(APP_WINDOW_KEY)).toBe("1");
  });

  it("a refused code, or a reload of such a window, cannot reach the program", async () => {
    const refused = fakePage({ hash: "#launch=used", respond: program("other", "t") });
    const reloaded = fakePage({ tabStored: { [APP_WINDOW_KEY]: "1" }, stored: { [TOKEN_KEY]: "of a served tab" } });
    for (const page of [refused, reloaded]) {
      const ostrel = createOstrel(new BrowserTransport(page.env));
      expect(ostrel.appWindow).toBe(true);
      await expect(ostrel.ready).rejects.toBe(LAUNCH_REFUSED);
      await expect(ostrel.App.GetSession()).rejects.toBe(LAUNCH_REFUSED);
      ostrel.runtime.on("updater:progress", () => {});
      await flush();
    }
    expect(refused.requests.map((r) => r.url)).toEqual(["/api/session"]);
    expect(reloaded.requests).toEqual([]);
  });

  it("a token refused later (the program restarted without it) is reported once per refusal", async () => {
    let restarted = false;
    const inner = program("c0de", "t");
    const page = fakePage({
      hash: "#launch=c0de",
      respond: (req) => (restarted && req.url !== "/api/session" ? text("unauthorized", 401) : inner(req)),
    });
    const ostrel = createOstrel(new BrowserTransport(page.env));
    await ostrel.App.GetSession();
    expect(page.lost()).toBe(0);
    restarted = true;
    await expect(ostrel.App.GetSession()).rejects.toBe("unauthorized");
    expect(page.lost()).toBe(1);
    // A tab served with its token has nothing to fall back to either, but is
    // no window of the program's: its page handles the failure itself.
    const served = fakePage({ hash: "#token=t", respond: () => text("unauthorized", 401) });
    await expect(createOstrel(new BrowserTransport(served.env)).App.GetSession()).rejects.toBe("unauthorized");
    expect(served.lost()).toBe(0);
  });

  it("says so when the program cannot be reached or answers oddly", async () => {
    const cases: Array<[() => Response, string]> = [
      [
        () => {
          throw new TypeError("Failed to fetch");
        },
        "backend unreachable: Failed to fetch",
      ],
      [() => text("forbidden", 403), "forbidden"],
      [() => text("<html>", 200, "text/html"), "invalid answer of /api/session"],
      [() => text('{"token":""}', 200, "application/json"), "invalid answer of /api/session"],
    ];
    for (const [respond, want] of cases) {
      const page = fakePage({ hash: "#launch=c", respond });
      await expect(new BrowserTransport(page.env).ready).rejects.toBe(want);
    }
  });

  it("a tab served with its token is no app window", async () => {
    const page = fakePage({ hash: "#token=t" });
    const ostrel = createOstrel(new BrowserTransport(page.env));
    await ostrel.ready;
    expect(ostrel.appWindow).toBe(false);
    expect(page.tabStorage.data.size).toBe(0);
  });
});

describe("browser transport: calls", () => {
  it("posts the argument as JSON text and decodes the result", async () => {
    const page = fakePage({
      hash: "#token=t",
      respond: (req) =>
        req.url === "/api/GetSession"
          ? text('{"authenticated":false}', 200, "application/json")
          : text("null", 200, "application/json"),
    });
    const ostrel = createOstrel(new BrowserTransport(page.env));
    await expect(ostrel.App.GetSession()).resolves.toEqual({ authenticated: false });
    await expect(ostrel.App.SaveSettings({ start_port: 20000, port_count: 50 })).resolves.toBeNull();
    expect(page.requests).toEqual([
      {
        url: "/api/GetSession",
        method: "POST",
        headers: { Authorization: "Bearer t", "Content-Type": "application/json" },
        body: "",
      },
      {
        url: "/api/SaveSettings",
        method: "POST",
        headers: { Authorization: "Bearer t", "Content-Type": "application/json" },
        body: '{"start_port":20000,"port_count":50}',
      },
    ]);
  });

  it("rejects with the body text of a failure as a plain string", async () => {
    const cases: Array<[Response, string]> = [
      [text("ERR_CODE:BALANCE_INSUFFICIENT", 500), "ERR_CODE:BALANCE_INSUFFICIENT"],
      [text('invalid request: "local_port" must be a number', 400), 'invalid request: "local_port" must be a number'],
      [text("unauthorized", 401), "unauthorized"],
      [text("forbidden", 403), "forbidden"],
      [text("unknown method", 404), "unknown method"],
      [text("", 502), "HTTP 502"],
    ];
    for (const [response, want] of cases) {
      const page = fakePage({ hash: "#token=t", respond: () => response });
      const ostrel = createOstrel(new BrowserTransport(page.env));
      const err = await ostrel.App.CreateForward({ local_port: 1 }).catch((e: unknown) => e);
      expect(err).toBe(want);
    }
  });

  it("rejects with text when the server cannot be reached", async () => {
    const page = fakePage({
      respond: () => {
        throw new TypeError("Failed to fetch");
      },
    });
    const ostrel = createOstrel(new BrowserTransport(page.env));
    await expect(ostrel.App.GetBalance()).rejects.toBe("backend unreachable: Failed to fetch");
  });

  it("quit posts to the server; minimise and maximise do nothing; links open in a new tab", async () => {
    const page = fakePage({ hash: "#token=t" });
    const ostrel = createOstrel(new BrowserTransport(page.env));
    await ostrel.runtime.minimise();
    await ostrel.runtime.toggleMaximise();
    await ostrel.runtime.openExternal("https://example.com/");
    expect(page.requests).toEqual([]);
    expect(page.opened).toEqual([["https://example.com/", "_blank", "noopener"]]);
    await ostrel.runtime.quit();
    expect(page.requests.map((r) => [r.method, r.url, r.headers.Authorization])).toEqual([
      ["POST", "/api/runtime/quit", "Bearer t"],
    ]);
  });
});

describe("browser transport: events", () => {
  it("reads server-sent events across chunks and reconnects after a drop", async () => {
    const streams = [pushStream(), pushStream()];
    let next = 0;
    const page = fakePage({
      hash: "#token=t",
      respond: (req) =>
        req.url === "/api/events"
          ? new Response(streams[next++]!.stream, { status: 200, headers: { "Content-Type": "text/event-stream" } })
          : text("null", 200),
    });
    const ostrel = createOstrel(new BrowserTransport(page.env));
    const got: unknown[] = [];
    ostrel.runtime.on("updater:progress", (p) => got.push(p));
    await flush();
    expect(page.requests[0]).toMatchObject({ url: "/api/events", method: "GET", headers: { Authorization: "Bearer t" } });

    const [s1, s2] = streams as [ReturnType<typeof pushStream>, ReturnType<typeof pushStream>];
    s1.push(": ping\n\nevent: updater:pro");
    s1.push('gress\ndata: {"stage":"downloading",');
    // A multi-byte character split between two chunks.
    const bytes = new TextEncoder().encode('"message":"下載"}\n\n');
    s1.pushBytes(bytes.slice(0, 13));
    s1.pushBytes(bytes.slice(13));
    await flush();
    expect(got).toEqual([{ stage: "downloading", message: "下載" }]);

    s1.fail();
    await flush();
    expect(page.delays).toEqual([1000]);
    page.wakeUp();
    await flush();
    expect(page.requests.filter((r) => r.url === "/api/events")).toHaveLength(2);
    s2.push('event: updater:progress\ndata: {"stage":"handoff"}\n\n');
    await flush();
    expect(got).toEqual([{ stage: "downloading", message: "下載" }, { stage: "handoff" }]);

    s2.close();
    await flush();
    expect(page.delays).toEqual([1000, 1000]);
  });

  it("stops listening when the token is refused", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const page = fakePage({ hash: "#token=bad", respond: () => text("unauthorized", 401) });
    const ostrel = createOstrel(new BrowserTransport(page.env));
    await flush();
    expect(page.requests).toEqual([]);
    ostrel.runtime.on("updater:progress", () => {});
    ostrel.runtime.on("other", () => {});
    await flush();
    expect(page.requests).toHaveLength(1);
    expect(page.delays).toEqual([]);
    errors.mockRestore();
  });
});
