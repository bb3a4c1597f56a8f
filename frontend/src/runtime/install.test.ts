import { afterEach, describe, expect, it, vi } from "vitest";
import { APP_METHODS, chooseTransport, installOstrel } from "./index";

afterEach(() => {
  delete window.webkit;
  vi.unstubAllGlobals();
});

describe("installOstrel", () => {
  it("uses the window's message handler when there is one", async () => {
    const postMessage = vi.fn(async () => '"1.0.8"');
    window.webkit = { messageHandlers: { ostrel: { postMessage } } };
    expect(chooseTransport(window).kind).toBe("window");
    // A fresh window object per install: window.ostrel cannot be replaced.
    const win = Object.create(window) as Window;
    const ostrel = installOstrel(win);
    expect(ostrel.transport).toBe("window");
    await expect(ostrel.App.GetAppVersion()).resolves.toBe("1.0.8");
    expect(installOstrel(win)).toBe(ostrel);
  });

  it("falls back to HTTP without one", () => {
    window.webkit = { messageHandlers: {} };
    expect(chooseTransport(window).kind).toBe("browser");
    delete window.webkit;
    expect(chooseTransport(window).kind).toBe("browser");
  });

  it("binds every method", () => {
    const win = Object.create(window) as Window;
    const ostrel = installOstrel(win);
    expect(Object.keys(ostrel.App).sort()).toEqual([...APP_METHODS].sort());
    expect(APP_METHODS).toHaveLength(33);
    for (const m of APP_METHODS) expect(typeof ostrel.App[m]).toBe("function");
  });
});
