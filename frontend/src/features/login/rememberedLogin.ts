import { localStore } from "../../lib/localStore";

// The e-mail of the last sign-in with "remember me"; the password is never
// stored (the program keeps the session in the system's credential store).
export const REMEMBERED_LOGIN_KEY = "ostrel_login_credentials";

export interface RememberedLogin {
  remember: boolean;
  email: string;
}

// A stored value that is not JSON is removed.
export function readRememberedLogin(): RememberedLogin {
  const s = localStore();
  let raw: string | null = null;
  try {
    raw = s?.getItem(REMEMBERED_LOGIN_KEY) ?? null;
  } catch {
    return { remember: false, email: "" };
  }
  if (raw === null) return { remember: false, email: "" };
  try {
    const v = JSON.parse(raw) as { rememberMe?: unknown; email?: unknown } | null;
    if (v?.rememberMe !== true) return { remember: false, email: "" };
    return { remember: true, email: typeof v.email === "string" ? v.email : "" };
  } catch {
    try {
      s?.removeItem(REMEMBERED_LOGIN_KEY);
    } catch {
      // Nothing more to do.
    }
    return { remember: false, email: "" };
  }
}

export function rememberLogin(remember: boolean, email: string): void {
  try {
    if (remember) localStore()?.setItem(REMEMBERED_LOGIN_KEY, JSON.stringify({ rememberMe: true, email: email.trim() }));
    else localStore()?.removeItem(REMEMBERED_LOGIN_KEY);
  } catch {
    // Not worth telling the user.
  }
}
