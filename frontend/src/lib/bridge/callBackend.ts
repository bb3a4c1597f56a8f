import type { BoundMethod, Ostrel } from "../../runtime";
import { toErrorText } from "../errors";

export const AUTH_EXPIRED = "ERR_CODE:AUTH_EXPIRED";
export const DEFAULT_TIMEOUT_MS = 30_000;

// A failure raised in the page itself (missing bridge, time-out, expired
// session); native failures stay plain strings.
export class BackendError extends Error {
  constructor(
    message: string,
    readonly code?: string,
  ) {
    super(message);
    this.name = "BackendError";
  }
}

export interface CallOptions {
  requireAuth?: boolean;
  timeoutMs?: number;
}

function ostrel(): Partial<Ostrel> | undefined {
  return typeof window === "undefined" ? undefined : (window as { ostrel?: Partial<Ostrel> }).ostrel;
}

// The bound method, or undefined while the bridge or the method is missing.
export function bridgeMethod(method: string): BoundMethod | undefined {
  const app = ostrel()?.App as Record<string, BoundMethod | undefined> | undefined;
  const fn = app?.[method];
  return typeof fn === "function" ? fn : undefined;
}

function unavailable(method: string): BackendError {
  const bridge = ostrel()?.App !== undefined;
  console.warn("[BackendBridge] method unavailable", { method, bridge, methodPresent: bridgeMethod(method) !== undefined });
  return new BackendError(`backend bridge unavailable (${method})`);
}

// Races the call against the time-out; the native call itself goes on and
// its late answer is dropped.
function withTimeout<T>(call: Promise<T>, label: string, timeoutMs: number | undefined): Promise<T> {
  if (timeoutMs === undefined || !Number.isFinite(timeoutMs) || timeoutMs <= 0) return call;
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new BackendError(`backend method timeout (${label}, ${timeoutMs}ms)`, "BACKEND_TIMEOUT")),
      timeoutMs,
    );
    call.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e: unknown) => {
        clearTimeout(timer);
        reject(e);
      },
    );
  });
}

// How the page goes to the sign-in page from outside the router: replace the
// history entry and tell the router (it listens to popstate).
let navigateToLogin = (): void => {
  window.history.replaceState(window.history.state, "", "/login");
  window.dispatchEvent(new PopStateEvent("popstate", { state: window.history.state }));
};

// For a router that is not driven by the browser's history (tests).
export function setLoginNavigator(fn: () => void): () => void {
  const previous = navigateToLogin;
  navigateToLogin = fn;
  return () => {
    navigateToLogin = previous;
  };
}

async function forceSignOut(): Promise<void> {
  const logout = bridgeMethod("Logout");
  if (logout) {
    try {
      await logout();
    } catch {
      // Signed out on this side whatever the program answers.
    }
  }
  if (window.location.pathname !== "/login") navigateToLogin();
}

// The page's own reading of the session: a session without a known expiry
// (0, or not a number) never expires here.
export function sessionExpired(session: unknown, nowMs: number = Date.now()): boolean {
  const s = (session ?? {}) as { authenticated?: unknown; expire?: unknown };
  if (s.authenticated !== true) return true;
  const expire = Number(s.expire);
  if (!Number.isFinite(expire) || expire <= 0) return false;
  return nowMs >= expire * 1000;
}

async function sessionCheckFails(timeoutMs: number | undefined): Promise<boolean> {
  const getSession = bridgeMethod("GetSession");
  if (!getSession) return false;
  const session = await withTimeout(getSession(), "GetSession", timeoutMs);
  return sessionExpired(session);
}

function signedOutFailure(e: unknown): boolean {
  const text = toErrorText(e).toLowerCase();
  return text.includes("not authenticated") || text.includes(AUTH_EXPIRED.toLowerCase());
}

// Calls a bound method with the session guard and a time-out. A missing or
// expired session signs the user out (back to /login) and fails with
// "ERR_CODE:AUTH_EXPIRED"; other failures pass through unchanged.
export async function callBackend(method: string, payload?: unknown, options: CallOptions = {}): Promise<unknown> {
  const { requireAuth = true, timeoutMs = DEFAULT_TIMEOUT_MS } = options;
  const fn = bridgeMethod(method);
  if (!fn) throw unavailable(method);
  if (requireAuth && (await sessionCheckFails(timeoutMs))) {
    await forceSignOut();
    throw new BackendError(AUTH_EXPIRED, "AUTH_EXPIRED");
  }
  try {
    return await withTimeout(payload === undefined ? fn() : fn(payload), method, timeoutMs);
  } catch (e) {
    if (requireAuth && signedOutFailure(e)) {
      await forceSignOut();
      throw new BackendError(AUTH_EXPIRED, "AUTH_EXPIRED");
    }
    throw e;
  }
}
