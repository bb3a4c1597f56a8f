import { act, cleanup, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { initI18n } from "../lib/i18n";
import { LOST_EVENT } from "../runtime/browserTransport";
import { installFakeBridge } from "../test/fakeBridge";
import { startPage } from "./startPage";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("startPage", () => {
  it("a window that cannot reach the program says to open it again, in the page's language", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    for (const [language, text] of [
      ["en", "Open the program again"],
      ["zh-TW", "請重新開啟程式"],
    ] as const) {
      initI18n(language);
      const container = document.body.appendChild(document.createElement("div"));
      const root = await act(() => startPage(container, { ready: Promise.reject("launch code not valid") }));
      expect(screen.getByRole("alert").textContent).toBe(text);
      act(() => root.unmount());
      container.remove();
    }
  });

  it("a window whose token is refused later says the same instead of its pages", async () => {
    const bridge = installFakeBridge({ GetSession: () => ({ authenticated: false }) });
    initI18n("en");
    const container = document.body.appendChild(document.createElement("div"));
    const root = await act(() => startPage(container, { ready: Promise.resolve() }));
    await screen.findByRole("heading", { name: "Welcome Back" });
    await act(async () => void window.dispatchEvent(new Event(LOST_EVENT)));
    expect(screen.getByRole("alert").textContent).toBe("Open the program again");
    act(() => root.unmount());
    container.remove();
    bridge.remove();
  });
});
