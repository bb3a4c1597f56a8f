import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Stack } from "./harness/stack";

describe("update dialog", () => {
  let s: Stack;
  beforeAll(async () => {
    s = await Stack.start("update", { language: "en" });
  });
  afterAll(async () => {
    await s?.stop();
  });

  it("shows the newer release of the release server from the sign-in page", async () => {
    const p = s.page;
    await p.getByRole("heading", { name: "Welcome Back", exact: true }).waitFor();
    await p.getByRole("button", { name: "Check Update" }).click();
    const dialog = p.getByRole("dialog");
    await dialog.getByText("A new version is available").waitFor();
    expect(await dialog.getByTestId("update-current").textContent()).toBe("Current Version: 1.0.8");
    expect(await dialog.getByTestId("update-latest").textContent()).toBe("Latest Version: 1.0.9");
    expect(await dialog.getByRole("button", { name: "Update Now" }).isEnabled()).toBe(true);
    await s.screenshot("update-dialog-en");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "hidden" });
  });

  it("opens by itself for a mandatory release and keeps sign-in closed", async () => {
    const p = s.page;
    await s.sim.admin("release", { force: true });
    await p.reload();
    const dialog = p.getByRole("dialog");
    await dialog.getByText("A mandatory update is required to continue").waitFor();
    expect(await dialog.getByRole("button", { name: "Cancel" }).count()).toBe(0);
    await p.keyboard.press("Escape");
    expect(await dialog.isVisible()).toBe(true);
    expect(await p.getByRole("button", { name: "Login", includeHidden: true }).isDisabled()).toBe(true);
  });
});
