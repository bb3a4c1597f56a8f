import { cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";
import App from "../app/App";
import { initI18n } from "../lib/i18n";
import { installFakeBridge, type Answer, type FakeBridge } from "./fakeBridge";

// A signed-in program with nothing special to report (Login and Logout
// switch its session); tests override what they are about.
export function quietProgram(): Record<string, Answer> {
  let signedIn = true;
  return {
    GetSession: () =>
      signedIn ? { authenticated: true, expire: 0, email: "demo@ostrel.test", username: "demo" } : { authenticated: false },
    Logout: () => {
      signedIn = false;
      return null;
    },
    Login: () => {
      signedIn = true;
      return { authenticated: true, expire: 0, email: "demo@ostrel.test", username: "demo" };
    },
    GetAppVersion: () => "1.0.8",
    CheckUpdate: () => ({ current_version: "1.0.8", latest_version: "1.0.8", has_update: false }),
    StartUpdate: () => null,
    GetBalance: () => ({ rrp_ip_surplus: 42 }),
    GetLocalNetwork: () => ({ ip: "203.0.113.7", country: "Taiwan", country_code: "TW", eligible: true }),
    GetSettings: () => ({ start_port: 10000, port_count: 1000, network: { mode: "auto" } }),
    ListProgramRuns: () => ({ results: [] }),
    ListForwards: () => ({ results: [] }),
    QueryMyIPs: () => ({ total_all: 0, results: [] }),
  };
}

// The whole page tree at a path, in English, against a stand-in program.
export function renderApp(path: string, program: Record<string, Answer> = {}, language = "en", appWindow = false) {
  window.history.replaceState(null, "", path);
  initI18n(language);
  const bridge = installFakeBridge({ ...quietProgram(), ...program }, appWindow);
  const view = render(<App />);
  return { bridge, view };
}

// The per-test frame of a whole-app test file: before each test an empty
// localStorage and the given console channels silenced; after it the page
// unmounted, the stand-in program of the test (`current`) removed and every
// spy restored.
export function setupAppTests(current: () => FakeBridge | undefined, silence: ReadonlyArray<"warn" | "error"> = ["warn"]) {
  beforeEach(() => {
    window.localStorage.clear();
    for (const channel of silence) vi.spyOn(console, channel).mockImplementation(() => {});
  });
  afterEach(() => {
    cleanup();
    current()?.remove();
    vi.restoreAllMocks();
  });
}
