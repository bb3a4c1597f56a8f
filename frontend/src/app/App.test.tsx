import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { FakeBridge } from "../test/fakeBridge";
import { renderApp, setupAppTests } from "../test/renderApp";

let bridge: FakeBridge | undefined;
setupAppTests(() => bridge);

function start(...args: Parameters<typeof renderApp>) {
  const r = renderApp(...args);
  bridge = r.bridge;
  return r;
}

const SIGNED_OUT = { GetSession: () => ({ authenticated: false }) };

// A session the test can expire; Logout ends it even when it then fails.
function session(logoutFailure?: string) {
  const s = {
    signedIn: true,
    expire: 0,
    program: {
      GetSession: () => (s.signedIn ? { authenticated: true, expire: s.expire, username: "demo" } : { authenticated: false }),
      Logout: () => {
        s.signedIn = false;
        return logoutFailure === undefined ? null : Promise.reject(logoutFailure);
      },
    },
  };
  return s;
}

describe("routes and the sign-in guard", () => {
  it.each([
    ["/home", "Home"],
    ["/ip-pool", "IP Pool"],
    ["/my-ips", "24-Hour List"],
    ["/forwards", "Port Forwards"],
    ["/program-proxy", "Program Proxy"],
    ["/settings", "Settings"],
  ])("%s shows its page in the frame for a signed-in user", async (path, title) => {
    start(path);
    expect(await screen.findByRole("heading", { level: 1, name: title })).toBeTruthy();
    const nav = screen.getByRole("navigation", { name: "Main" });
    const current = within(nav).getByRole("button", { current: "page" });
    expect(current.textContent).toContain(path === "/forwards" ? "Forwards" : title);
  });

  it("shows a spinner while the session is asked, then sends a signed-out user to /login", async () => {
    let answer: (v: unknown) => void = () => {};
    start("/forwards", { GetSession: () => new Promise((resolve) => (answer = resolve)) });
    expect(screen.getByRole("progressbar")).toBeTruthy();
    await act(async () => answer({ authenticated: false }));
    await screen.findByRole("heading", { name: "Welcome Back" });
    expect(window.location.pathname).toBe("/login");
  });

  it("counts a failed session check as signed out", async () => {
    start("/home", { GetSession: () => Promise.reject("get session failed: keyring locked") });
    await screen.findByRole("heading", { name: "Welcome Back" });
    expect(window.location.pathname).toBe("/login");
  });

  it("sends other paths to the sign-in page at /, and a signed-in user on to /home", async () => {
    start("/x", SIGNED_OUT);
    await screen.findByRole("heading", { name: "Welcome Back" });
    expect(window.location.pathname).toBe("/");
    cleanup();
    bridge?.remove();
    start("/nowhere/else");
    await screen.findByRole("heading", { level: 1, name: "Home" });
    expect(window.location.pathname).toBe("/home");
  });

  it("keeps the guard and the frame when moving between pages", async () => {
    start("/home");
    await screen.findByRole("heading", { level: 1, name: "Home" });
    await waitFor(() => expect(screen.getByTestId("app-version").textContent).toBe("v1.0.8 Stable"));
    // Pages call GetSession themselves (every guarded call checks it), so the
    // frame's own loads show whether guard and frame were entered again.
    const versions = bridge!.count("GetAppVersion");
    const nav = screen.getByRole("navigation", { name: "Main" });
    await act(async () => fireEvent.click(within(nav).getByRole("button", { name: "24-Hour List" })));
    await screen.findByRole("heading", { level: 1, name: "24-Hour List" });
    expect(window.location.pathname).toBe("/my-ips");
    expect(screen.queryByRole("progressbar", { name: "Loading" })).toBeNull();
    expect(bridge!.count("GetAppVersion")).toBe(versions);
  });

  it("signs out when the session expires under a page, landing on /login", async () => {
    const s = session();
    start("/home", s.program);
    await screen.findByRole("heading", { level: 1, name: "Home" });
    s.expire = 1;
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Refresh" })));
    await screen.findByRole("heading", { name: "Welcome Back" });
    expect(window.location.pathname).toBe("/login");
    expect(bridge!.names()).toContain("Logout");
  });
});

describe("sidebar", () => {
  it.each([
    ["v1.0.8", "v1.0.8 Stable"],
    [" V2.1.0 ", "v2.1.0 Stable"],
    ["", "v1.0.2 Stable"],
  ])("shows the version %j as %s", async (answer, shown) => {
    start("/home", { GetAppVersion: () => answer });
    await waitFor(() => expect(screen.getByTestId("app-version").textContent).toBe(shown));
    expect(screen.getByText("Ostrel Desktop • 2026.02.03")).toBeTruthy();
  });

  it("keeps v1.0.2 when the version cannot be read", async () => {
    start("/home", { GetAppVersion: () => Promise.reject("boom") });
    await screen.findByRole("heading", { level: 1, name: "Home" });
    await act(async () => {});
    expect(screen.getByTestId("app-version").textContent).toBe("v1.0.2 Stable");
  });
});

describe("header", () => {
  it("shows the balance, the local network and the user; failures show dashes", async () => {
    start("/home");
    await waitFor(() => expect(screen.getByTestId("header-balance").textContent).toBe("42"));
    expect(screen.getByTestId("header-ip").textContent).toBe("203.0.113.7");
    expect(screen.getByTestId("header-country").textContent).toBe("TW");
    expect(screen.getByTestId("user-label").textContent).toBe("demo");
    cleanup();
    bridge?.remove();
    start("/home", {
      GetSession: () => ({ authenticated: true, email: "someone@ostrel.test" }),
      GetBalance: () => Promise.reject("get balance failed: boom"),
      GetLocalNetwork: () => Promise.reject("boom"),
    });
    await waitFor(() => expect(screen.getByTestId("user-label").textContent).toBe("someone@ostrel.test"));
    await waitFor(() => expect(screen.getByTestId("header-balance").textContent).toBe("-"));
    expect(screen.getByTestId("header-ip").textContent).toBe("-");
    expect(screen.getByTestId("header-country").textContent).toBe("-");
  });

  it("marks a local network that is not eligible", async () => {
    start("/home", { GetLocalNetwork: () => ({ ip: "198.51.100.2", country: "China", country_code: "", eligible: false }) });
    await waitFor(() => expect(screen.getByTestId("header-country").textContent).toBe("China (Not eligible)"));
  });

  it("switches the language from its menu and remembers it", async () => {
    start("/home");
    await screen.findByRole("heading", { level: 1, name: "Home" });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "English" })));
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "繁體中文" })));
    expect(await screen.findByRole("heading", { level: 1, name: "首頁" })).toBeTruthy();
    expect(window.localStorage.getItem("language")).toBe("zh-TW");
  });

  it("opens the update dialog and signs out from the user menu", async () => {
    start("/home");
    await screen.findByRole("heading", { level: 1, name: "Home" });
    await act(async () => fireEvent.click(await screen.findByRole("button", { name: "demo" })));
    // Labelled "Checking..." while the start-up check still runs.
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: /^(Check Update|Checking\.\.\.)$/ })));
    await screen.findByText("You are already on the latest version");
    await act(async () => fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Cancel" })));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());

    await act(async () => fireEvent.click(await screen.findByRole("button", { name: "demo" })));
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "Logout" })));
    await screen.findByRole("heading", { name: "Welcome Back" });
    expect(window.location.pathname).toBe("/");
    expect(bridge!.names()).toContain("Logout");
  });

  it("signs out even when Logout fails", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    start("/home", session("cleanup runtime resources failed: boom").program);
    await screen.findByRole("heading", { level: 1, name: "Home" });
    await act(async () => fireEvent.click(await screen.findByRole("button", { name: "demo" })));
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "Logout" })));
    await waitFor(() => expect(window.location.pathname).toBe("/"));
    expect(errors).toHaveBeenCalledWith("logout failed", "cleanup runtime resources failed: boom");
    expect(screen.getByRole("heading", { name: "Welcome Back" })).toBeTruthy();
  });

  it("has window buttons that reach the window, inside a drag region", async () => {
    const { view } = start("/home");
    await screen.findByRole("heading", { level: 1, name: "Home" });
    const header = view.container.querySelector("header[data-drag-region]") as HTMLElement;
    for (const name of ["Minimise", "Maximise", "Close"]) {
      await act(async () => fireEvent.click(within(header).getByRole("button", { name })));
    }
    expect(bridge!.ops).toEqual(["minimise", "toggleMaximise", "quit"]);
    // The chips and buttons in the bar are kept out of dragging.
    expect(header.querySelectorAll("[data-no-drag]").length).toBeGreaterThanOrEqual(4);
    expect(view.container.querySelector("nav [data-drag-region]")).not.toBeNull();
  });

  it("draws no window buttons in a browser's app window, which has its own", async () => {
    start("/home", {}, "en", true);
    await screen.findByRole("heading", { level: 1, name: "Home" });
    for (const name of ["Minimise", "Maximise", "Close"]) expect(screen.queryByRole("button", { name })).toBeNull();
    cleanup();
    bridge!.remove();
    start("/login", SIGNED_OUT, "en", true);
    await screen.findByRole("heading", { name: "Welcome Back" });
    expect(screen.queryByRole("button", { name: "Close" })).toBeNull();
  });

  it("gives every button an accessible name", async () => {
    start("/home");
    await screen.findByRole("heading", { level: 1, name: "Home" });
    for (const b of screen.getAllByRole("button")) {
      expect(b.getAttribute("aria-label") ?? b.textContent?.trim(), b.outerHTML.slice(0, 80)).toBeTruthy();
    }
  });
});
