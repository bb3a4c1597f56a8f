import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Stack } from "./harness/stack";

const REMEMBERED = "ostrel_login_credentials";

// One program and browser for the whole story: first start, language, a
// refused and an accepted sign-in, the dashboard, sign-out.
describe("sign-in and dashboard in a browser", () => {
  let s: Stack;
  beforeAll(async () => {
    s = await Stack.start("signin");
  });
  afterAll(async () => {
    await s?.stop();
  });

  const storage = (key: string) => s.page.evaluate((k) => window.localStorage.getItem(k), key);
  const heading = (name: string) => s.page.getByRole("heading", { name, exact: true });
  const text = (testId: string) => s.page.getByTestId(testId);

  it("starts in Traditional Chinese; English is chosen and kept across a reload", async () => {
    const p = s.page;
    await expect.poll(() => heading("歡迎回來").isVisible()).toBe(true);
    expect(await p.title()).toBe("Ostrel Desktop");
    // The token left the address bar.
    expect(p.url()).toBe(`${s.origin}/`);
    await s.screenshot("login-zh-TW");

    await p.getByRole("button", { name: "Language" }).click();
    await p.getByRole("menuitem", { name: "English" }).click();
    await heading("Welcome Back").waitFor();
    expect(await storage("language")).toBe("en");
    await p.reload();
    await heading("Welcome Back").waitFor();
    await s.screenshot("login-en");
  });

  it("refuses a wrong password with the mapped message", async () => {
    await s.signIn({ password: "not-the-password" });
    const alert = s.page.getByRole("alert");
    await alert.waitFor();
    expect(await alert.textContent()).toBe("Incorrect email or password.");
    expect(new URL(s.page.url()).pathname).toBe("/");
  });

  it("signs in with remember on and shows the program's figures on the dashboard", async () => {
    const p = s.page;
    await s.signIn({ remember: true });
    await heading("Home").waitFor();
    expect(new URL(p.url()).pathname).toBe("/home");
    // The stand-in service's account and geolocation, through the program.
    await expect.poll(() => text("home-balance").textContent()).toBe("1000");
    await expect.poll(() => text("home-ip").textContent()).toBe("203.0.113.50");
    expect(await text("home-country").textContent()).toBe("Country: US");
    expect(await text("home-port-range").textContent()).toBe("10000 - 10999");
    expect(await text("home-active-runs").textContent()).toBe("0");
    expect(await text("home-forwards").textContent()).toBe("0");
    expect(await text("home-my-ips").textContent()).toBe("0");
    await expect.poll(() => text("header-balance").textContent()).toBe("1000");
    expect(await text("header-ip").textContent()).toBe("203.0.113.50");
    expect(await text("user-label").textContent()).not.toBe("-");
    await expect.poll(() => text("app-version").textContent()).toBe("v1.0.8 Stable");

    expect(JSON.parse((await storage(REMEMBERED)) ?? "null")).toEqual({ rememberMe: true, email: "demo@ostrel.test" });
    const everything = await p.evaluate(() => JSON.stringify({ ...window.localStorage }));
    expect(everything).not.toContain("ostrel-demo");
    await s.screenshot("home-en");
  });

  it("switches the dashboard to Chinese from the header, kept across a reload with the session", async () => {
    const p = s.page;
    await p.getByRole("button", { name: "English" }).click();
    await p.getByRole("menuitem", { name: "繁體中文" }).click();
    await heading("首頁").waitFor();
    await p.reload();
    await heading("首頁").waitFor();
    await expect.poll(() => text("home-balance").textContent()).toBe("1000");
    await s.screenshot("home-zh-TW");
    await p.getByRole("button", { name: "繁體中文" }).click();
    await p.getByRole("menuitem", { name: "English" }).click();
    await heading("Home").waitFor();
  });

  it("opens the recharge page in a new browser tab", async () => {
    const [popup] = await Promise.all([
      s.context.waitForEvent("page"),
      s.page.getByRole("button", { name: "Recharge" }).click(),
    ]);
    await expect.poll(() => popup.url()).toMatch(/\/proxy\/residential-ip$/);
    await popup.close();
  });

  it("signs out; the next visit has the e-mail but not the password", async () => {
    const p = s.page;
    await p.getByTestId("user-label").click();
    await p.getByRole("menuitem", { name: "Logout" }).click();
    await heading("Welcome Back").waitFor();
    expect(new URL(p.url()).pathname).toBe("/");
    expect(await p.locator('input[type="email"]').inputValue()).toBe("demo@ostrel.test");
    expect(await p.locator('input[autocomplete="current-password"]').inputValue()).toBe("");
    expect(await p.getByRole("checkbox").isChecked()).toBe(true);
    // Signed out on the program's side too: the frame is refused.
    await p.goto(`${s.origin}/home`);
    await heading("Welcome Back").waitFor();
    expect(new URL(p.url()).pathname).toBe("/login");
  });

  it("forgets the e-mail after a sign-in with remember off", async () => {
    await s.signIn({ remember: false });
    await heading("Home").waitFor();
    expect(await storage(REMEMBERED)).toBeNull();
  });
});
