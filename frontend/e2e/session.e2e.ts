import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Stack } from "./harness/stack";
import { sleep } from "./harness/process";

const TOKEN_TTL_S = 8;

describe("an expired session", () => {
  let s: Stack;
  beforeAll(async () => {
    s = await Stack.start("session", { simArgs: ["--token-ttl", String(TOKEN_TTL_S)], language: "en" });
  });
  afterAll(async () => {
    await s?.stop();
  });

  it("signs the user out on the next call and lands on /login", async () => {
    const p = s.page;
    await s.signIn();
    const signedInAt = Date.now();
    await p.getByRole("heading", { name: "Home", exact: true }).waitFor();
    await expect.poll(() => p.getByTestId("home-balance").textContent()).toBe("1000");

    await sleep(Math.max(0, signedInAt + (TOKEN_TTL_S + 2) * 1000 - Date.now()));
    await p.getByRole("button", { name: "Refresh", exact: true }).click();
    await p.getByRole("heading", { name: "Welcome Back", exact: true }).waitFor();
    expect(new URL(p.url()).pathname).toBe("/login");
    const session = await p.evaluate(() =>
      (window as unknown as { ostrel: { App: { GetSession(): Promise<unknown> } } }).ostrel.App.GetSession(),
    );
    expect(session).toEqual({ authenticated: false });
  });
});
