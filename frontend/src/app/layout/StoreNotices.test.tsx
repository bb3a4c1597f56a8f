import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { FakeBridge } from "../../test/fakeBridge";
import { renderApp, setupAppTests } from "../../test/renderApp";
import { STORE_NOTICE_EVENT } from "./useStoreNotices";

let bridge: FakeBridge | undefined;
setupAppTests(() => bridge);

const SETTINGS = {
  file: "settings.db",
  bucket: "settings",
  key: "app",
  backup_key: "damaged:app:20250102T030405Z",
  set_aside_at: 1735787045,
};
const PROGRAM = {
  file: "program_proxy.db",
  bucket: "program_proxy",
  key: "0b6c3f6e-6a8e-4d8e-9d2b-0f1d2c3b4a59",
  backup_key: "damaged:0b6c3f6e-6a8e-4d8e-9d2b-0f1d2c3b4a59:20250102T030405Z",
  set_aside_at: 1735787045,
};

// A program whose TakeStoreNotices hands out each queued notice once.
function start(path: string, queued: unknown[], language = "en") {
  const waiting = [...queued];
  const r = renderApp(path, { TakeStoreNotices: () => ({ results: waiting.splice(0) }) }, language);
  bridge = r.bridge;
  return {
    queue: (...n: unknown[]) => waiting.push(...n),
  };
}

const notices = () => screen.queryAllByTestId("store-notice").map((n) => n.textContent);

describe("store notices in the frame", () => {
  it("shows a settings record set aside before the page came, in English", async () => {
    start("/home", [SETTINGS]);
    await waitFor(() =>
      expect(notices()).toEqual([
        "Your saved settings could not be read, so the default settings are in use. The damaged record was kept in " +
          'settings.db as "damaged:app:20250102T030405Z".',
      ]),
    );
    // Not tied to the session check.
    expect(bridge!.calls.find((c) => c.method === "TakeStoreNotices")?.args).toBe(0);
  });

  it("shows a program record set aside, in Traditional Chinese", async () => {
    start("/program-proxy", [PROGRAM], "zh-TW");
    await waitFor(() => expect(notices()).toHaveLength(1));
    expect(notices()[0]).toContain("有一筆已儲存的程式無法讀取");
    expect(notices()[0]).toContain(`「${PROGRAM.backup_key}」`);
  });

  it("takes what arrives on the program's cue, and each notice closes on its own", async () => {
    const program = start("/settings", []);
    await screen.findByRole("heading", { level: 1, name: "Settings" });
    await waitFor(() => expect(bridge!.subscribers(STORE_NOTICE_EVENT)).toBe(1));
    expect(notices()).toEqual([]);

    program.queue(SETTINGS, PROGRAM);
    await act(async () => bridge!.emit(STORE_NOTICE_EVENT, {}));
    await waitFor(() => expect(notices()).toHaveLength(2));
    expect(notices()[1]).toContain("A saved program could not be read");

    fireEvent.click(within(screen.getAllByTestId("store-notice")[0]!).getByRole("button", { name: "Close" }));
    await waitFor(() => expect(notices()).toHaveLength(1));
    expect(notices()[0]).toContain("A saved program could not be read");
  });

  it("shows nothing when the program has nothing to report", async () => {
    start("/home", []);
    await screen.findByRole("heading", { level: 1, name: "Home" });
    await waitFor(() => expect(bridge!.count("TakeStoreNotices")).toBe(1));
    expect(notices()).toEqual([]);
  });

  it("shows nothing when the program does not know the method", async () => {
    bridge = renderApp("/home").bridge; // quietProgram has no TakeStoreNotices
    await screen.findByRole("heading", { level: 1, name: "Home" });
    expect(notices()).toEqual([]);
  });
});
