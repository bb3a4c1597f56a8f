import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { callBackend, sessionExpired } from "./callBackend";
import { installFakeBridge } from "../../test/fakeBridge";

const SIGNED_IN = { authenticated: true, expire: 0, email: "demo@ostrel.test" };
let remove = () => {};

beforeEach(() => {
  window.history.replaceState(null, "", "/home");
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function bridge(methods: Parameters<typeof installFakeBridge>[0]) {
  const b = installFakeBridge(methods);
  remove = b.remove;
  return b;
}

async function failure(p: Promise<unknown>): Promise<unknown> {
  try {
    await p;
  } catch (e) {
    return e;
  }
  throw new Error("the call did not fail");
}

describe("callBackend", () => {
  it("fails with the method's name when the bridge or the method is missing", async () => {
    const e = await failure(callBackend("GetBalance"));
    expect(e).toBeInstanceOf(Error);
    expect((e as Error).message).toBe("backend bridge unavailable (GetBalance)");
    bridge({ GetSession: () => SIGNED_IN });
    expect(((await failure(callBackend("GetBalance"))) as Error).message).toBe("backend bridge unavailable (GetBalance)");
  });

  it("checks the session first, then calls with the payload, or with no argument", async () => {
    const b = bridge({ GetSession: () => SIGNED_IN, GetBalance: () => ({ rrp_ip_surplus: 3 }), ReleaseForward: () => null });
    expect(await callBackend("GetBalance")).toEqual({ rrp_ip_surplus: 3 });
    await callBackend("ReleaseForward", { local_port: 10001 });
    expect(b.calls).toEqual([
      { method: "GetSession", arg: undefined, args: 0 },
      { method: "GetBalance", arg: undefined, args: 0 },
      { method: "GetSession", arg: undefined, args: 0 },
      { method: "ReleaseForward", arg: { local_port: 10001 }, args: 1 },
    ]);
  });

  it("skips the session check for calls that do not need it", async () => {
    const b = bridge({ GetSession: () => ({ authenticated: false }), CheckUpdate: () => ({ has_update: false }) });
    await callBackend("CheckUpdate", undefined, { requireAuth: false });
    expect(b.names()).toEqual(["CheckUpdate"]);
  });

  it("passes other native failures through unchanged", async () => {
    bridge({ GetSession: () => SIGNED_IN, GetBalance: () => Promise.reject("get balance failed: boom") });
    expect(await failure(callBackend("GetBalance"))).toBe("get balance failed: boom");
    expect(window.location.pathname).toBe("/home");
  });

  it("fails with the time-out text when the answer is late, and drops the late answer", async () => {
    vi.useFakeTimers();
    let settle: (v: unknown) => void = () => {};
    bridge({ GetSession: () => SIGNED_IN, GetBalance: () => new Promise((resolve) => (settle = resolve)) });
    const call = failure(callBackend("GetBalance", undefined, { timeoutMs: 50 }));
    await vi.advanceTimersByTimeAsync(50);
    const e = (await call) as Error & { code?: string };
    expect(e.message).toBe("backend method timeout (GetBalance, 50ms)");
    expect(e.code).toBe("BACKEND_TIMEOUT");
    settle({ rrp_ip_surplus: 1 });
  });

  it("times the session check under its own name", async () => {
    vi.useFakeTimers();
    bridge({ GetSession: () => new Promise(() => {}), GetBalance: () => ({}) });
    const call = failure(callBackend("GetBalance", undefined, { timeoutMs: 1000 }));
    await vi.advanceTimersByTimeAsync(1000);
    expect(((await call) as Error).message).toBe("backend method timeout (GetSession, 1000ms)");
  });

  it.each([0, -1, Number.NaN, Number.POSITIVE_INFINITY])("a time-out of %d means none", async (timeoutMs) => {
    vi.useFakeTimers();
    let settle: (v: unknown) => void = () => {};
    bridge({ GetSession: () => SIGNED_IN, GetBalance: () => new Promise((resolve) => (settle = resolve)) });
    const call = callBackend("GetBalance", undefined, { timeoutMs });
    await vi.advanceTimersByTimeAsync(600_000);
    settle("late but welcome");
    expect(await call).toBe("late but welcome");
  });

  describe("forced sign-out", () => {
    it.each([
      ["the session has expired", { authenticated: true, expire: 1 }, () => ({})],
      ["nobody is signed in", { authenticated: false }, () => ({})],
      ["the program says not authenticated", SIGNED_IN, () => Promise.reject("Not Authenticated")],
      ["the program says the session expired", SIGNED_IN, () => Promise.reject("err_code:auth_expired")],
    ])("when %s: signs out, goes to /login and fails with AUTH_EXPIRED", async (_name, session, balance) => {
      const b = bridge({ GetSession: () => session, GetBalance: balance, Logout: () => null });
      const seen: string[] = [];
      const onPop = () => seen.push(window.location.pathname);
      window.addEventListener("popstate", onPop);
      const e = (await failure(callBackend("GetBalance"))) as Error & { code?: string };
      window.removeEventListener("popstate", onPop);
      expect(e.message).toBe("ERR_CODE:AUTH_EXPIRED");
      expect(e.code).toBe("AUTH_EXPIRED");
      expect(b.names()).toContain("Logout");
      expect(window.location.pathname).toBe("/login");
      expect(seen).toEqual(["/login"]);
    });

    it("ignores a failing Logout and does not navigate again on /login", async () => {
      window.history.replaceState(null, "", "/login");
      bridge({ GetSession: () => ({ authenticated: false }), GetBalance: () => ({}), Logout: () => Promise.reject("logout failed") });
      const onPop = vi.fn();
      window.addEventListener("popstate", onPop);
      expect(((await failure(callBackend("GetBalance"))) as Error).message).toBe("ERR_CODE:AUTH_EXPIRED");
      window.removeEventListener("popstate", onPop);
      expect(onPop).not.toHaveBeenCalled();
    });

    it("does not sign out for calls without the session check", async () => {
      const b = bridge({ StartUpdate: () => Promise.reject("not authenticated"), Logout: () => null });
      expect(await failure(callBackend("StartUpdate", { url: "" }, { requireAuth: false }))).toBe("not authenticated");
      expect(b.names()).toEqual(["StartUpdate"]);
      expect(window.location.pathname).toBe("/home");
    });
  });
});

describe("sessionExpired", () => {
  const now = 1_700_000_000_000;
  it.each([
    ["no expiry", { authenticated: true, expire: 0 }, false],
    ["negative expiry", { authenticated: true, expire: -5 }, false],
    ["expiry not a number", { authenticated: true, expire: "soon" }, false],
    ["expiry in the future", { authenticated: true, expire: now / 1000 + 1 }, false],
    ["expiry now", { authenticated: true, expire: now / 1000 }, true],
    ["expiry in the past", { authenticated: true, expire: now / 1000 - 1 }, true],
    ["not authenticated", { authenticated: false }, true],
    ["authenticated not exactly true", { authenticated: "true" }, true],
    ["no answer", null, true],
  ])("%s", (_name, session, expired) => {
    expect(sessionExpired(session, now)).toBe(expired);
  });
});
