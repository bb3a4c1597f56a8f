import { describe, expect, it } from "vitest";
import { decodeError, numberParam } from "./decodeError";

describe("decodeError", () => {
  it.each([
    ["a bare code", "ERR_CODE:PROGRAM_NOT_FOUND", [{ code: "PROGRAM_NOT_FOUND", params: [] }], []],
    ["after a prefix", "start: ERR_CODE:PROGRAM_ALREADY_RUNNING", [{ code: "PROGRAM_ALREADY_RUNNING", params: [] }], []],
    [
      "two numeric parameters",
      "ERR_CODE:PROGRAM_PROXY_PORT_LIMIT:10001:5",
      [{ code: "PROGRAM_PROXY_PORT_LIMIT", params: ["10001", "5"] }],
      [],
    ],
    [
      "a name with spaces",
      "ERR_CODE:PROGRAM_ALREADY_IMPORTED:Google Chrome",
      [{ code: "PROGRAM_ALREADY_IMPORTED", params: ["Google Chrome"] }],
      [],
    ],
    ["an empty parameter", "ERR_CODE:PROGRAM_UNSUPPORTED:", [{ code: "PROGRAM_UNSUPPORTED", params: [""] }], []],
    [
      "several codes, in text order",
      "ERR_CODE:FORWARD_PORT_OCCUPIED after ERR_CODE:BALANCE_INSUFFICIENT",
      [
        { code: "FORWARD_PORT_OCCUPIED", params: [] },
        { code: "BALANCE_INSUFFICIENT", params: [] },
      ],
      [],
    ],
    ["the prefix is case-sensitive", "err_code:balance_insufficient", [], []],
    ["a prefix without a code", "ERR_CODE:", [], []],
    ["an engine text, exactly", "listen: requested port is occupied", [], [{ code: "FORWARD_PORT_OCCUPIED", params: [] }]],
    ["an engine text in another case", "Requested port is occupied", [], []],
    ["a sign-in text in any case", "login: Invalid Email", [], [{ code: "INVALID_EMAIL", params: [] }]],
    ["the .exe text in any case", "Only .EXE file is supported", [], [{ code: "PROGRAM_ONLY_EXE", params: [] }]],
    ["the runtime's text", "backend bridge unavailable (Login)", [], [{ code: "BRIDGE_UNAVAILABLE", params: [] }]],
    ["nothing known", "connection refused", [], []],
  ])("%s", (_name, text, codes, textCodes) => {
    expect(decodeError(text)).toEqual({ codes, textCodes });
  });
});

describe("numberParam", () => {
  it.each<[string[], number, number]>([
    [["100"], 0, 100],
    [["20abc"], 0, 20],
    [["abc"], 0, 7],
    [[], 0, 7],
    [["1", "5"], 1, 5],
  ])("%j at %i", (params, index, expected) => {
    expect(numberParam(params, index, 7)).toBe(expected);
  });
});
