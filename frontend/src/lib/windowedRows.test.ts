import { describe, expect, it } from "vitest";
import { rowWindow } from "./windowedRows";

describe("row window", () => {
  it("renders every row of a short table or of one not laid out yet", () => {
    expect(rowWindow(200, 40, 4000, 600)).toEqual({ start: 0, end: 200, before: 0, after: 0 });
    expect(rowWindow(2000, 40, 0, 0)).toEqual({ start: 0, end: 2000, before: 0, after: 0 });
  });

  it("renders the rows in view and a margin, with spacers for the rest", () => {
    // Rows 100-114 are in view at 4000 px with 600 px visible.
    expect(rowWindow(2000, 40, 4000, 600, 10)).toEqual({ start: 90, end: 125, before: 3600, after: 1875 * 40 });
  });

  it("stays inside the list at both ends", () => {
    expect(rowWindow(300, 40, 0, 600, 10)).toEqual({ start: 0, end: 25, before: 0, after: 275 * 40 });
    expect(rowWindow(300, 40, 300 * 40 - 600, 600, 10)).toEqual({ start: 275, end: 300, before: 275 * 40, after: 0 });
  });
});
