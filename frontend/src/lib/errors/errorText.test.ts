import { describe, expect, it } from "vitest";
import { failureMessage, toErrorText } from "./errorText";

describe("toErrorText", () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  it.each([
    ["nothing", undefined, ""],
    ["null", null, ""],
    ["a native failure", "not authenticated", "not authenticated"],
    ["an Error", new Error("backend method timeout (GetBalance, 30000ms)"), "backend method timeout (GetBalance, 30000ms)"],
    ["an error member", { error: "boom" }, "boom"],
    ["the cause's message", { message: "", cause: { message: "root" } }, "root"],
    ["JSON when no text", { code: 7 }, '{"code":7}'],
    ["a number", 42, "42"],
    ["plain form when not serialisable", cyclic, "[object Object]"],
  ])("%s", (_name, value, text) => {
    expect(toErrorText(value)).toBe(text);
  });
});

describe("failureMessage", () => {
  it("reads only the message member, so native failures have none", () => {
    expect(failureMessage(new Error("x"))).toBe("x");
    expect(failureMessage("get balance failed: boom")).toBe("");
    expect(failureMessage(undefined)).toBe("");
  });
});
