import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initI18n } from "../../../lib/i18n";
import { installFakeBridge, type Answer, type FakeBridge } from "../../../test/fakeBridge";
import { useUpdateController } from "../updateContext";
import UpdateProvider from "./UpdateProvider";

const NEWER = { current_version: "1.0.8", latest_version: "1.0.9", has_update: true, force: false, url: "https://r/x.run" };
const FORCED = { ...NEWER, force: true };
const LATEST = { current_version: "1.0.8", latest_version: "1.0.8", has_update: false };

let bridge: FakeBridge;
beforeEach(() => initI18n("en"));
afterEach(() => {
  cleanup();
  bridge?.remove();
  vi.useRealTimers();
});

// A page with the two ways the pages reach the controller.
function Page() {
  const u = useUpdateController();
  return (
    <>
      <button onClick={() => void u.openUpdateDialog()}>open dialog</button>
      <span data-testid="busy">{String(u.updateInProgress)}</span>
    </>
  );
}

function mount(program: Record<string, Answer>) {
  bridge = installFakeBridge({ GetAppVersion: () => "1.0.8", StartUpdate: () => null, ...program });
  return render(
    <UpdateProvider>
      <Page />
    </UpdateProvider>,
  );
}

const dialog = () => screen.queryByRole("dialog");
const button = (name: string) => within(screen.getByRole("dialog")).getByRole("button", { name });

describe("update controller", () => {
  it("checks silently at start: a failure shows nothing", async () => {
    mount({ CheckUpdate: () => Promise.reject("check update failed: boom") });
    await waitFor(() => expect(bridge.count("CheckUpdate")).toBe(1));
    await act(async () => {});
    expect(dialog()).toBeNull();
    expect(bridge.subscribers("updater:progress")).toBe(1);
  });

  it("opens by itself for a mandatory update, which cannot be closed", async () => {
    mount({ CheckUpdate: () => FORCED });
    await screen.findByRole("dialog");
    expect(screen.getByText("A mandatory update is required to continue")).toBeTruthy();
    expect(within(dialog()!).queryByRole("button", { name: "Cancel" })).toBeNull();
    fireEvent.keyDown(dialog()!, { key: "Escape" });
    await act(async () => {});
    expect(dialog()).not.toBeNull();
  });

  it("shows the versions, or that this is the latest; a native failure shows the fixed text", async () => {
    let answer: Answer = () => LATEST;
    mount({ CheckUpdate: (a) => answer(a) });
    await waitFor(() => expect(bridge.count("CheckUpdate")).toBe(1));
    await act(async () => fireEvent.click(screen.getByText("open dialog")));
    await screen.findByText("You are already on the latest version");
    expect(screen.getByText("Current Version: 1.0.8")).toBeTruthy();
    answer = () => Promise.reject("check update failed: manifest 404");
    await act(async () => fireEvent.click(button("Check Update")));
    await screen.findByText("Failed to check update");
    expect(screen.queryByText("You are already on the latest version")).toBeNull();
    // A permitted close clears the error.
    await act(async () => fireEvent.click(button("Cancel")));
    await waitFor(() => expect(dialog()).toBeNull());
    answer = () => LATEST;
    await act(async () => fireEvent.click(screen.getByText("open dialog")));
    await screen.findByText("You are already on the latest version");
  });

  it("takes the current version from GetAppVersion when the check has none", async () => {
    mount({ CheckUpdate: () => ({ latest_version: "1.0.8" }) });
    await waitFor(() => expect(bridge.count("GetAppVersion")).toBe(1));
    await act(async () => fireEvent.click(screen.getByText("open dialog")));
    await screen.findByText("Current Version: 1.0.8");
  });

  it("downloads with progress, keeps the dialog open meanwhile, and re-enables it after an error event", async () => {
    mount({ CheckUpdate: () => NEWER });
    await waitFor(() => expect(bridge.count("CheckUpdate")).toBe(1));
    await act(async () => fireEvent.click(screen.getByText("open dialog")));
    await screen.findByText("A new version is available");
    await act(async () => fireEvent.click(button("Update Now")));
    expect(bridge.calls.find((c) => c.method === "StartUpdate")?.arg).toEqual({ url: "https://r/x.run" });
    expect(screen.getByTestId("busy").textContent).toBe("true");
    act(() => bridge.emit("updater:progress", { stage: "downloading", downloaded: 1_572_864, total: 3_145_728, percent: 50 }));
    expect(screen.getByText("Downloading update 50.0%")).toBeTruthy();
    expect(screen.getByText("1.5 MB / 3.0 MB")).toBeTruthy();
    expect(screen.getByRole("progressbar", { name: "Downloading update" }).getAttribute("aria-valuenow")).toBe("50");
    expect((button("Cancel") as HTMLButtonElement).disabled).toBe(true);
    expect((button("Updating...") as HTMLButtonElement).disabled).toBe(true);
    // Closing is refused while the download runs.
    fireEvent.keyDown(dialog()!, { key: "Escape" });
    await act(async () => {});
    expect(dialog()).not.toBeNull();

    act(() => bridge.emit("updater:progress", { stage: "error", message: "download failed: HTTP 500" }));
    expect(screen.getByText("download failed: HTTP 500")).toBeTruthy();
    expect(screen.getByTestId("busy").textContent).toBe("false");
    expect((button("Update Now") as HTMLButtonElement).disabled).toBe(false);
    expect((button("Cancel") as HTMLButtonElement).disabled).toBe(false);
  });

  it("shows the page's time-out text when the download outlasts the call, and follows the events on", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    mount({ CheckUpdate: () => NEWER, StartUpdate: () => new Promise(() => {}) });
    await act(async () => fireEvent.click(screen.getByText("open dialog")));
    await screen.findByText("A new version is available");
    await act(async () => fireEvent.click(button("Update Now")));
    await act(async () => vi.advanceTimersByTime(30_000));
    await screen.findByText("backend method timeout (StartUpdate, 30000ms)");
    act(() => bridge.emit("updater:progress", { stage: "downloading", downloaded: 10, total: 100, percent: 10 }));
    expect(screen.getByText("Downloading update 10.0%")).toBeTruthy();
  });

  it("clamps the bar and treats a missing percent as 0", async () => {
    mount({ CheckUpdate: () => NEWER });
    await act(async () => fireEvent.click(screen.getByText("open dialog")));
    await act(async () => fireEvent.click(await screen.findByRole("button", { name: "Update Now" })));
    act(() => bridge.emit("updater:progress", { stage: "downloading", percent: 250 }));
    expect(screen.getByRole("progressbar", { name: "Downloading update" }).getAttribute("aria-valuenow")).toBe("100");
    act(() => bridge.emit("updater:progress", { stage: "downloaded" }));
    expect(screen.getByRole("progressbar", { name: "Downloading update" }).getAttribute("aria-valuenow")).toBe("0");
    expect(screen.getByText("0 B / 0 B")).toBeTruthy();
  });

  it("unsubscribes when it goes away", async () => {
    const view = mount({ CheckUpdate: () => LATEST });
    await waitFor(() => expect(bridge.count("CheckUpdate")).toBe(1));
    view.unmount();
    expect(bridge.subscribers("updater:progress")).toBe(0);
  });
});
