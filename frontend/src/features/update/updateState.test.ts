import { describe, expect, it } from "vitest";
import { IDLE_PROGRESS, mergeProgress, updateInProgress } from "./updateState";

describe("progress events", () => {
  it("keep the previous stage when the event has none; missing numbers are 0", () => {
    const downloading = mergeProgress(IDLE_PROGRESS, { stage: "downloading", downloaded: 10, total: 100, percent: 10 });
    expect(downloading).toEqual({ stage: "downloading", downloaded: 10, total: 100, percent: 10, message: "" });
    expect(mergeProgress(downloading, { downloaded: 20 })).toEqual({
      stage: "downloading",
      downloaded: 20,
      total: 0,
      percent: 0,
      message: "",
    });
    expect(mergeProgress(downloading, { stage: "error", message: "disk full" })).toMatchObject({ stage: "error", message: "disk full" });
  });

  it.each([
    ["idle", false, false],
    ["preparing", false, true],
    ["downloading", false, true],
    ["downloaded", false, true],
    ["handoff", false, true],
    ["error", false, false],
    ["error", true, true],
  ])("stage %s, starting %s: in progress %s", (stage, starting, busy) => {
    expect(updateInProgress({ starting, progress: { ...IDLE_PROGRESS, stage } })).toBe(busy);
  });
});
