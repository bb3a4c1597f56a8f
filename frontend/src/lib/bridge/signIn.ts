import { BackendError, bridgeMethod } from "./callBackend";
import { toSessionInfo, type SessionInfo } from "./views";

// The three sign-in calls go to the bridge directly: no session guard and no
// time-out.

export async function login(email: string, password: string): Promise<SessionInfo> {
  const fn = bridgeMethod("Login");
  if (!fn) throw new BackendError("backend bridge unavailable");
  return toSessionInfo(await fn({ email, password }));
}

// Without a bridge nobody is signed in.
export async function getSession(): Promise<SessionInfo> {
  const fn = bridgeMethod("GetSession");
  if (!fn) return toSessionInfo({ authenticated: false });
  return toSessionInfo(await fn());
}

export async function logout(): Promise<void> {
  const fn = bridgeMethod("Logout");
  if (fn) await fn();
}
