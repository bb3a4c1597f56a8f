import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { FakeBridge } from "../../../test/fakeBridge";
import { renderApp, setupAppTests } from "../../../test/renderApp";
import { REMEMBERED_LOGIN_KEY } from "../rememberedLogin";

let bridge: FakeBridge | undefined;
setupAppTests(() => bridge);

// Signed out until Login succeeds.
function signedOutProgram() {
  let signedIn = false;
  return {
    GetSession: () => ({ authenticated: signedIn }),
    Login: () => {
      signedIn = true;
      return { authenticated: true };
    },
  };
}

async function openLogin(program: Parameters<typeof renderApp>[1] = {}) {
  const r = renderApp("/login", { ...signedOutProgram(), ...program });
  bridge = r.bridge;
  await screen.findByRole("heading", { name: "Welcome Back" });
  return r;
}

const emailField = () => screen.getByLabelText("Email") as HTMLInputElement;
const passwordField = () => screen.getByLabelText("Password") as HTMLInputElement;
const rememberBox = () => screen.getByRole("checkbox", { name: "Remember Me" }) as HTMLInputElement;
const form = () => emailField().closest("form") as HTMLFormElement;

async function signIn(email: string, password: string) {
  fireEvent.change(emailField(), { target: { value: email } });
  fireEvent.change(passwordField(), { target: { value: password } });
  await act(async () => fireEvent.submit(form()));
}

describe("sign-in page", () => {
  it("remembers only the trimmed e-mail, sends the field as it is, and fills it on the next visit", async () => {
    await openLogin();
    fireEvent.click(rememberBox());
    fireEvent.change(emailField(), { target: { value: "  demo@ostrel.test " } });
    // An e-mail field strips surrounding blanks itself; the page adds nothing.
    const typed = emailField().value;
    await signIn(typed, "ostrel-demo");
    expect(bridge!.calls.find((c) => c.method === "Login")?.arg).toEqual({ email: typed, password: "ostrel-demo" });
    await waitFor(() => expect(window.location.pathname).toBe("/home"));
    expect(JSON.parse(window.localStorage.getItem(REMEMBERED_LOGIN_KEY) ?? "")).toEqual({
      rememberMe: true,
      email: "demo@ostrel.test",
    });
    expect(JSON.stringify({ ...window.localStorage })).not.toContain("ostrel-demo");

    cleanup();
    bridge?.remove();
    await openLogin();
    expect(emailField().value).toBe("demo@ostrel.test");
    expect(rememberBox().checked).toBe(true);
    expect(passwordField().value).toBe("");
  });

  it("forgets the e-mail after a sign-in without remember", async () => {
    window.localStorage.setItem(REMEMBERED_LOGIN_KEY, JSON.stringify({ rememberMe: true, email: "old@ostrel.test" }));
    await openLogin();
    fireEvent.click(rememberBox());
    expect(rememberBox().checked).toBe(false);
    await signIn("demo@ostrel.test", "ostrel-demo");
    await waitFor(() => expect(window.location.pathname).toBe("/home"));
    expect(window.localStorage.getItem(REMEMBERED_LOGIN_KEY)).toBeNull();
  });

  it.each([
    ["not JSON", "{not json", null],
    ["remember not set", JSON.stringify({ rememberMe: false, email: "x@ostrel.test" }), "kept"],
  ])("fills nothing from a stored value that is %s", async (_name, stored, after) => {
    window.localStorage.setItem(REMEMBERED_LOGIN_KEY, stored);
    await openLogin();
    expect(emailField().value).toBe("");
    expect(rememberBox().checked).toBe(false);
    expect(window.localStorage.getItem(REMEMBERED_LOGIN_KEY)).toBe(after === null ? null : stored);
  });

  it.each([
    ["invalid credentials", "Incorrect email or password."],
    ["invalid email", "Please enter a valid email."],
    ["invalid password", "Password cannot be empty."],
    ["login request failed: connection refused", "Login failed. Please try again."],
  ])("shows the failure %j as %j and keeps the fields", async (failure, shown) => {
    await openLogin({ Login: () => Promise.reject(failure) });
    await signIn("demo@ostrel.test", "wrong");
    expect((await screen.findByRole("alert")).textContent).toBe(shown);
    expect(window.location.pathname).toBe("/login");
    expect(emailField().value).toBe("demo@ostrel.test");
    expect(passwordField().value).toBe("wrong");
    expect(screen.getByRole("button", { name: "Login" }).hasAttribute("disabled")).toBe(false);
  });

  it("says the desktop backend is not ready when the bridge is missing", async () => {
    await openLogin();
    bridge!.remove();
    await signIn("demo@ostrel.test", "x");
    expect((await screen.findByRole("alert")).textContent).toBe("Desktop backend is not ready. Please restart the app.");
  });

  it("refuses to sign in while a mandatory update is pending: Enter only opens the update dialog", async () => {
    await openLogin({
      CheckUpdate: () => ({ current_version: "1.0.8", latest_version: "2.0.0", has_update: true, force: true, url: "https://r/x" }),
    });
    await screen.findByText("A mandatory update is required to continue", { selector: "form *" });
    // The dialog that opened by itself hides the page from the accessibility tree.
    expect(screen.getByRole("button", { name: "Login", hidden: true }).hasAttribute("disabled")).toBe(true);
    const checks = bridge!.count("CheckUpdate");
    await signIn("demo@ostrel.test", "ostrel-demo");
    expect(bridge!.count("Login")).toBe(0);
    await waitFor(() => expect(bridge!.count("CheckUpdate")).toBe(checks + 1));
    expect(screen.getByRole("dialog")).toBeTruthy();
  });

  it("shows and hides the password with the eye button, which leaves the focus in the field", async () => {
    await openLogin();
    expect(passwordField().type).toBe("password");
    const eye = screen.getByRole("button", { name: "Show password" });
    expect(fireEvent.mouseDown(eye)).toBe(false);
    fireEvent.click(eye);
    expect(passwordField().type).toBe("text");
    fireEvent.click(screen.getByRole("button", { name: "Hide password" }));
    expect(passwordField().type).toBe("password");
    expect(emailField().getAttribute("autocomplete")).toBe("email");
    expect(passwordField().getAttribute("autocomplete")).toBe("current-password");
  });

  it("switches the language from the globe and quits with the close button", async () => {
    await openLogin();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Language" })));
    await act(async () => fireEvent.click(screen.getByRole("menuitem", { name: "繁體中文" })));
    expect(await screen.findByRole("heading", { name: "歡迎回來" })).toBeTruthy();
    expect(window.localStorage.getItem("language")).toBe("zh-TW");
    const strip = document.querySelector("[data-drag-region]") as HTMLElement;
    await act(async () => fireEvent.click(within(strip).getByRole("button", { name: "Close" })));
    expect(bridge!.ops).toEqual(["quit"]);
  });

  it("opens the update dialog from its button", async () => {
    await openLogin();
    // Disabled while the start-up check runs.
    const check = screen.getByRole("button", { name: "Check Update" }) as HTMLButtonElement;
    await waitFor(() => expect(check.disabled).toBe(false));
    await act(async () => fireEvent.click(check));
    await screen.findByText("You are already on the latest version");
  });

  it("gives every button an accessible name", async () => {
    await openLogin();
    for (const b of screen.getAllByRole("button")) {
      expect(b.getAttribute("aria-label") ?? b.textContent?.trim(), b.outerHTML.slice(0, 80)).toBeTruthy();
    }
  });
});
