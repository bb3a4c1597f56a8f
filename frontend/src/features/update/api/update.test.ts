import { describe, expect, it } from "vitest";
import { itReadsViews, itSendsRequests, setupCallBridge } from "../../../test/bridgeCalls";
import * as api from "./update";

const bridge = setupCallBridge();

describe("requests", () => {
  itSendsRequests(bridge, [
    ["startUpdate without url", () => api.startUpdate(), "StartUpdate", { url: "" }],
  ]);

  it("never checks the session", async () => {
    const b = bridge({ CheckUpdate: () => ({}), StartUpdate: () => null });
    await api.checkUpdate();
    await api.startUpdate("https://x");
    expect(b.names()).toEqual(["CheckUpdate", "StartUpdate"]);
  });
});

describe("views and their defaults", () => {
  itReadsViews(bridge, [
    [
      "update information: flags only when exactly true",
      "CheckUpdate",
      api.checkUpdate,
      { current_version: "1.0.8", latest_version: "1.0.9", has_update: "true", force: 1, url: "https://r/x" },
      {
        app: "",
        platform: "",
        arch: "",
        currentVersion: "1.0.8",
        latestVersion: "1.0.9",
        hasUpdate: false,
        force: false,
        url: "https://r/x",
      },
    ],
  ]);
});
