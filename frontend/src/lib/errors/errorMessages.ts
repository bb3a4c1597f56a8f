// Turns failure texts into translated messages for the pages: the text is
// decoded once, then each page's table says which codes it shows and how.
import { decodeError, numberParam, type DecodedError } from "./decodeError";

// The translation function the mappers need; i18next's `t` fits.
export type Translate = (key: string, params?: Record<string, unknown>) => string;

// A code's message; a plain key when the message takes no parameters.
type Message = string | ((params: string[], t: Translate) => string);

// A page's codes in order of precedence: when a text holds several, the
// first of the table wins.
type PageMessages = ReadonlyArray<readonly [code: string, message: Message]>;

// Which decoded codes a page reads: ERR_CODE: codes, codes of fixed texts, or
// both (the ERR_CODE: ones first).
type Sources = ReadonlyArray<keyof DecodedError>;
const CODES: Sources = ["codes"];
const TEXTS: Sources = ["textCodes"];
const BOTH: Sources = ["codes", "textCodes"];

function pick(text: string, table: PageMessages, sources: Sources, t: Translate): string | undefined {
  const decoded = decodeError(text);
  for (const source of sources) {
    for (const [code, message] of table) {
      const hit = decoded[source].find((c) => c.code === code);
      if (hit) return typeof message === "string" ? t(message) : message(hit.params, t);
    }
  }
  return undefined;
}

const batchLimit: Message = (params, t) => t("ipPool.batchMaxLimit", { max: numberParam(params, 0, 100) });

const portLimit: Message = (params, t) =>
  t("programProxy.proxyPortLimitWithPort", { port: numberParam(params, 0, 0), limit: numberParam(params, 1, 5) });

const BALANCE: PageMessages[number] = ["BALANCE_INSUFFICIENT", "common.rechargeRequired"];

const FORWARD_CODES: PageMessages = [
  BALANCE,
  ["FORWARD_INVALID_SOURCE", "myIps.forwardInvalidSource"],
  ["FORWARD_PORT_OUT_OF_RANGE", "myIps.forwardPortOutOfRange"],
  ["FORWARD_PORT_OCCUPIED", "myIps.forwardPortOccupied"],
  ["FORWARD_PORT_UNAVAILABLE", "myIps.forwardPortUnavailable"],
  ["FORWARD_SESSION_IN_USE", "myIps.forwardSessionInUse"],
];

const START_CODES: PageMessages = [
  ["PROGRAM_PROXY_PORT_LIMIT", portLimit],
  ["PROGRAM_ALREADY_RUNNING", "programProxy.alreadyRunning"],
  ["PROGRAM_NOT_FOUND", "programProxy.unknownProgram"],
  ["PROGRAM_INVALID_PROXY", "programProxy.invalidProxy"],
  ["PROGRAM_START_FAILED", "programProxy.startFailed"],
];

// Forward creation on the My IPs page.
const MY_IPS_FORWARD: PageMessages = FORWARD_CODES;

// Forward, start and batch actions of the IP pool page.
const POOL_ACTIONS: PageMessages = [...FORWARD_CODES, ["FORWARD_BATCH_LIMIT", batchLimit], ...START_CODES];

// Starting a program from the Forwards page.
const FORWARDS_RUN: PageMessages = [BALANCE, ...START_CODES];

// Start, stop, stop-run and clear-cache on the Program proxy page (codes only:
// the forwarding engine's own texts are not shown as messages here).
const PROGRAM_ACTIONS: PageMessages = [
  ...FORWARD_CODES,
  ...START_CODES,
  ["PROGRAM_STOP_FAILED", "programProxy.stopFailed"],
  ["PROGRAM_CLEAR_CACHE_FAILED", "programProxy.clearCacheFailed"],
];

// Program import, by file dialog or automatic search.
const PROGRAM_IMPORT: PageMessages = [
  ["PROGRAM_ONLY_EXE", "programProxy.selectExeHint"],
  ["PROGRAM_INVALID_PATH", "programProxy.invalidPath"],
  [
    "PROGRAM_ALREADY_IMPORTED",
    (params, t) =>
      params[0] ? t("programProxy.alreadyImportedWithName", { name: params[0] }) : t("programProxy.alreadyImported"),
  ],
  ["PROGRAM_UNSUPPORTED", (params, t) => t("programProxy.unsupportedProgramWithName", { name: params[0] || "-" })],
];

// Sign-in.
const LOGIN: PageMessages = [
  ["INVALID_CREDENTIALS", "login.errors.invalidCredentials"],
  ["INVALID_EMAIL", "login.errors.invalidEmail"],
  ["INVALID_PASSWORD", "login.errors.invalidPassword"],
  ["BRIDGE_UNAVAILABLE", "login.errors.backendUnavailable"],
];

export function forwardErrorMessage(text: string, t: Translate): string {
  return pick(text, MY_IPS_FORWARD, BOTH, t) ?? (text || t("myIps.forwardFailed"));
}

export function poolActionErrorMessage(text: string, t: Translate): string {
  return pick(text, POOL_ACTIONS, BOTH, t) ?? (text || t("programProxy.startFailed"));
}

export function runErrorMessage(text: string, t: Translate): string {
  return pick(text, FORWARDS_RUN, CODES, t) ?? (text || t("programProxy.startFailed"));
}

export function programErrorMessage(text: string, t: Translate): string {
  return pick(text, PROGRAM_ACTIONS, CODES, t) ?? (text || t("programProxy.startFailed"));
}

export function importErrorMessage(text: string, t: Translate): string {
  return pick(text, PROGRAM_IMPORT, BOTH, t) ?? (text || t("programProxy.addFailed"));
}

export function loginErrorMessage(text: string, t: Translate): string {
  return pick(text, LOGIN, TEXTS, t) ?? t("login.errors.loginFailed");
}
