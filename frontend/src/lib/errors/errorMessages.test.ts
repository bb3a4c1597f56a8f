import { describe, expect, it } from "vitest";
import {
  forwardErrorMessage,
  importErrorMessage,
  loginErrorMessage,
  poolActionErrorMessage,
  programErrorMessage,
  runErrorMessage,
  type Translate,
} from "./errorMessages";

// Shows which key (and parameters) a mapper picked.
const t: Translate = (key, params) => (params ? `${key} ${JSON.stringify(params)}` : key);

// What each rule of the shared table gives for a text that only it matches.
const RULE_CASES: Array<[number, string, string]> = [
  [1, "ERR_CODE:BALANCE_INSUFFICIENT", "common.rechargeRequired"],
  [2, "ERR_CODE:FORWARD_INVALID_SOURCE", "myIps.forwardInvalidSource"],
  [3, "ERR_CODE:FORWARD_PORT_OUT_OF_RANGE", "myIps.forwardPortOutOfRange"],
  [4, "ERR_CODE:FORWARD_PORT_OCCUPIED", "myIps.forwardPortOccupied"],
  [5, "ERR_CODE:FORWARD_PORT_UNAVAILABLE", "myIps.forwardPortUnavailable"],
  [6, "ERR_CODE:FORWARD_SESSION_IN_USE", "myIps.forwardSessionInUse"],
  [7, "ERR_CODE:FORWARD_BATCH_LIMIT:100", 'ipPool.batchMaxLimit {"max":100}'],
  [8, "ERR_CODE:PROGRAM_PROXY_PORT_LIMIT:10001:5", 'programProxy.proxyPortLimitWithPort {"port":10001,"limit":5}'],
  [9, "ERR_CODE:PROGRAM_ALREADY_RUNNING", "programProxy.alreadyRunning"],
  [10, "ERR_CODE:PROGRAM_NOT_FOUND", "programProxy.unknownProgram"],
  [11, "ERR_CODE:PROGRAM_INVALID_PROXY", "programProxy.invalidProxy"],
  [12, "ERR_CODE:PROGRAM_START_FAILED", "programProxy.startFailed"],
  [13, "create forward: invalid forward source", "myIps.forwardInvalidSource"],
  [14, "requested port is outside configured range", "myIps.forwardPortOutOfRange"],
  [15, "listen: requested port is occupied", "myIps.forwardPortOccupied"],
  [16, "requested port is unavailable", "myIps.forwardPortUnavailable"],
  [17, "session is already bound to a local port", "myIps.forwardSessionInUse"],
];

const MAPPERS = [
  { name: "forwardErrorMessage", fn: forwardErrorMessage, rules: [1, 2, 3, 4, 5, 6, 13, 14, 15, 16, 17], empty: "myIps.forwardFailed" },
  { name: "poolActionErrorMessage", fn: poolActionErrorMessage, rules: RULE_CASES.map(([n]) => n), empty: "programProxy.startFailed" },
  { name: "runErrorMessage", fn: runErrorMessage, rules: [1, 8, 9, 10, 11, 12], empty: "programProxy.startFailed" },
];

describe.each(MAPPERS)("$name", ({ fn, rules, empty }) => {
  it.each(RULE_CASES)("rule %i: %s", (n, text, mapped) => {
    // A rule outside the mapper's set leaves the raw text.
    expect(fn(text, t)).toBe(rules.includes(n) ? mapped : text);
  });

  it("shows unknown codes raw and a fixed text for an empty failure", () => {
    expect(fn("ERR_CODE:FORWARD_CREATE_FAILED", t)).toBe("ERR_CODE:FORWARD_CREATE_FAILED");
    expect(fn("", t)).toBe(empty);
  });
});

describe("shared rule details", () => {
  it.each([
    ["first rule in table order wins", "ERR_CODE:FORWARD_PORT_OCCUPIED after ERR_CODE:BALANCE_INSUFFICIENT", "common.rechargeRequired"],
    ["patterns are case-sensitive", "err_code:balance_insufficient", "err_code:balance_insufficient"],
    ["batch limit without digits", "ERR_CODE:FORWARD_BATCH_LIMIT", 'ipPool.batchMaxLimit {"max":100}'],
    ["batch limit with other digits", "ERR_CODE:FORWARD_BATCH_LIMIT:20", 'ipPool.batchMaxLimit {"max":20}'],
    ["port limit without numbers", "ERR_CODE:PROGRAM_PROXY_PORT_LIMIT", 'programProxy.proxyPortLimitWithPort {"port":0,"limit":5}'],
  ])("%s", (_name, text, mapped) => {
    expect(poolActionErrorMessage(text, t)).toBe(mapped);
  });
});

describe("programErrorMessage", () => {
  it.each([
    ["ERR_CODE:BALANCE_INSUFFICIENT", "common.rechargeRequired"],
    ["ERR_CODE:FORWARD_SESSION_IN_USE", "myIps.forwardSessionInUse"],
    ["ERR_CODE:PROGRAM_PROXY_PORT_LIMIT:20001:1", 'programProxy.proxyPortLimitWithPort {"port":20001,"limit":1}'],
    ["start: ERR_CODE:PROGRAM_ALREADY_RUNNING", "programProxy.alreadyRunning"],
    ["ERR_CODE:PROGRAM_NOT_FOUND", "programProxy.unknownProgram"],
    ["ERR_CODE:PROGRAM_INVALID_PROXY", "programProxy.invalidProxy"],
    ["ERR_CODE:PROGRAM_START_FAILED", "programProxy.startFailed"],
    ["ERR_CODE:PROGRAM_STOP_FAILED", "programProxy.stopFailed"],
    ["ERR_CODE:PROGRAM_CLEAR_CACHE_FAILED", "programProxy.clearCacheFailed"],
    // Texts of the forwarding engine are not among its rules.
    ["requested port is occupied", "requested port is occupied"],
    ["ERR_CODE:PROGRAM_IMPORT_FAILED", "ERR_CODE:PROGRAM_IMPORT_FAILED"],
    ["", "programProxy.startFailed"],
  ])("%j", (text, mapped) => {
    expect(programErrorMessage(text, t)).toBe(mapped);
  });
});

describe("importErrorMessage", () => {
  it.each([
    ["ERR_CODE:PROGRAM_ONLY_EXE", "programProxy.selectExeHint"],
    ["ERR_CODE:PROGRAM_INVALID_PATH", "programProxy.invalidPath"],
    ["ERR_CODE:PROGRAM_ALREADY_IMPORTED", "programProxy.alreadyImported"],
    ["ERR_CODE:PROGRAM_ALREADY_IMPORTED:Google Chrome", 'programProxy.alreadyImportedWithName {"name":"Google Chrome"}'],
    ["ERR_CODE:PROGRAM_UNSUPPORTED", 'programProxy.unsupportedProgramWithName {"name":"-"}'],
    ["ERR_CODE:PROGRAM_UNSUPPORTED:notepad", 'programProxy.unsupportedProgramWithName {"name":"notepad"}'],
    ["import program: Only .EXE file is supported", "programProxy.selectExeHint"],
    ["ERR_CODE:PROGRAM_IMPORT_FAILED", "ERR_CODE:PROGRAM_IMPORT_FAILED"],
    ["", "programProxy.addFailed"],
  ])("%j", (text, mapped) => {
    expect(importErrorMessage(text, t)).toBe(mapped);
  });
});

describe("loginErrorMessage", () => {
  it.each([
    ["invalid credentials", "login.errors.invalidCredentials"],
    ["login: Invalid Email", "login.errors.invalidEmail"],
    ["invalid password", "login.errors.invalidPassword"],
    ["backend bridge unavailable", "login.errors.backendUnavailable"],
    ["backend bridge unavailable (Login)", "login.errors.backendUnavailable"],
    ["login request failed: connection refused", "login.errors.loginFailed"],
    ["", "login.errors.loginFailed"],
  ])("%j", (text, mapped) => {
    expect(loginErrorMessage(text, t)).toBe(mapped);
  });
});
