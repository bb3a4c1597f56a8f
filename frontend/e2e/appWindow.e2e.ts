import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { windowsBuild } from "./harness/paths";
import { Stack } from "./harness/stack";

// The Windows program's window is a browser's app window over its pages: the
// address it opens carries a launch code, which the page trades for the token.
describe.runIf(windowsBuild())("the Windows program's own window", () => {
  let s: Stack;
  beforeAll(async () => {
    s = await Stack.start("app-window", { language: "en", window: true });
  });
  afterAll(async () => {
    await s?.stop();
  });

  it("opens with a launch code, not the token, and works without window buttons of its own", async () => {
    expect(s.program.url).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/#launch=[\w-]{43}$/);
    const p = s.page;
    await p.getByRole("heading", { name: "Welcome Back", exact: true }).waitFor();
    expect(p.url()).not.toContain("launch=");
    expect(await p.getByRole("button", { name: "Close" }).count()).toBe(0);
    await s.signIn();
    await p.getByRole("heading", { name: "Home", exact: true }).waitFor();
    expect(await p.getByRole("button", { name: "Minimise" }).count()).toBe(0);
    await s.screenshot("app-window-home-en");
  });

  it("cannot be reloaded into: the code is used up", async () => {
    await s.page.reload();
    await s.page.getByRole("alert").getByText("Open the program again").waitFor();
    await s.screenshot("app-window-open-again-en");
  });
});
