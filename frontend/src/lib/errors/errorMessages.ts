// Turns failure texts (mostly ERR_CODE: texts of the program) into translated
// messages for the pages.

// The translation function the mappers need; i18next's `t` fits.
export type Translate = (key: string, params?: Record<string, unknown>) => string;

interface Rule {
  pattern: string;
  message: (text: string, t: Translate) => string;
}

const fixed =
  (key: string) =>
  (_text: string, t: Translate): string =>
    t(key);

function batchLimit(text: string, t: Translate): string {
  const m = /FORWARD_BATCH_LIMIT:(\d+)/.exec(text);
  return t("ipPool.batchMaxLimit", { max: m ? Number(m[1]) : 100 });
}

function portLimitParams(text: string): { port: number; limit: number } {
  const m = /PROGRAM_PROXY_PORT_LIMIT(?::(\d+))?(?::(\d+))?/.exec(text);
  return {
    port: m?.[1] !== undefined ? Number(m[1]) : 0,
    limit: m?.[2] !== undefined ? Number(m[2]) : 5,
  };
}

function portLimit(text: string, t: Translate): string {
  return t("programProxy.proxyPortLimitWithPort", portLimitParams(text));
}

// Tried in this order; the first rule whose pattern the text contains
// (case-sensitive) gives the message. Numbered as the mappers pick them.
const RULES: Record<number, Rule> = {
  1: { pattern: "ERR_CODE:BALANCE_INSUFFICIENT", message: fixed("common.rechargeRequired") },
  2: { pattern: "ERR_CODE:FORWARD_INVALID_SOURCE", message: fixed("myIps.forwardInvalidSource") },
  3: { pattern: "ERR_CODE:FORWARD_PORT_OUT_OF_RANGE", message: fixed("myIps.forwardPortOutOfRange") },
  4: { pattern: "ERR_CODE:FORWARD_PORT_OCCUPIED", message: fixed("myIps.forwardPortOccupied") },
  5: { pattern: "ERR_CODE:FORWARD_PORT_UNAVAILABLE", message: fixed("myIps.forwardPortUnavailable") },
  6: { pattern: "ERR_CODE:FORWARD_SESSION_IN_USE", message: fixed("myIps.forwardSessionInUse") },
  7: { pattern: "ERR_CODE:FORWARD_BATCH_LIMIT", message: batchLimit },
  8: { pattern: "ERR_CODE:PROGRAM_PROXY_PORT_LIMIT", message: portLimit },
  9: { pattern: "ERR_CODE:PROGRAM_ALREADY_RUNNING", message: fixed("programProxy.alreadyRunning") },
  10: { pattern: "ERR_CODE:PROGRAM_NOT_FOUND", message: fixed("programProxy.unknownProgram") },
  11: { pattern: "ERR_CODE:PROGRAM_INVALID_PROXY", message: fixed("programProxy.invalidProxy") },
  12: { pattern: "ERR_CODE:PROGRAM_START_FAILED", message: fixed("programProxy.startFailed") },
  13: { pattern: "invalid forward source", message: fixed("myIps.forwardInvalidSource") },
  14: { pattern: "requested port is outside configured range", message: fixed("myIps.forwardPortOutOfRange") },
  15: { pattern: "requested port is occupied", message: fixed("myIps.forwardPortOccupied") },
  16: { pattern: "requested port is unavailable", message: fixed("myIps.forwardPortUnavailable") },
  17: { pattern: "session is already bound to a local port", message: fixed("myIps.forwardSessionInUse") },
};

function range(from: number, to: number): number[] {
  return Array.from({ length: to - from + 1 }, (_, i) => from + i);
}

function applyRules(text: string, rules: number[], t: Translate): string | undefined {
  for (const n of rules) {
    const rule = RULES[n];
    if (rule && text.includes(rule.pattern)) return rule.message(text, t);
  }
  return undefined;
}

const FORWARD_RULES = [...range(1, 6), ...range(13, 17)];
const POOL_ACTION_RULES = range(1, 17);
const RUN_RULES = [1, ...range(8, 12)];
const PROGRAM_RULES = [...range(1, 6), 8];

// Forward creation on the My IPs page.
export function forwardErrorMessage(text: string, t: Translate): string {
  return applyRules(text, FORWARD_RULES, t) ?? (text || t("myIps.forwardFailed"));
}

// Forward, start and batch actions of the IP pool page.
export function poolActionErrorMessage(text: string, t: Translate): string {
  return applyRules(text, POOL_ACTION_RULES, t) ?? (text || t("programProxy.startFailed"));
}

// Starting a program from the Forwards page.
export function runErrorMessage(text: string, t: Translate): string {
  return applyRules(text, RUN_RULES, t) ?? (text || t("programProxy.startFailed"));
}

const PROGRAM_CODE_KEYS: Record<string, string> = {
  PROGRAM_ALREADY_RUNNING: "programProxy.alreadyRunning",
  PROGRAM_NOT_FOUND: "programProxy.unknownProgram",
  PROGRAM_INVALID_PROXY: "programProxy.invalidProxy",
  PROGRAM_START_FAILED: "programProxy.startFailed",
  PROGRAM_STOP_FAILED: "programProxy.stopFailed",
  PROGRAM_CLEAR_CACHE_FAILED: "programProxy.clearCacheFailed",
};

// Start, stop, stop-run and clear-cache on the Program proxy page.
export function programErrorMessage(text: string, t: Translate): string {
  const byRule = applyRules(text, PROGRAM_RULES, t);
  if (byRule !== undefined) return byRule;
  const m = /ERR_CODE:[A-Z_]+(?::\d+){0,2}/.exec(text);
  if (m) {
    const [, code = "", port, limit] = m[0].split(":");
    if (code === "PROGRAM_PROXY_PORT_LIMIT") {
      return t("programProxy.proxyPortLimitWithPort", {
        port: port !== undefined ? Number(port) : 0,
        limit: limit !== undefined ? Number(limit) : 5,
      });
    }
    const key = PROGRAM_CODE_KEYS[code];
    if (key) return t(key);
  }
  return text || t("programProxy.startFailed");
}

// Program import, by file dialog or automatic search.
export function importErrorMessage(text: string, t: Translate): string {
  if (text.startsWith("ERR_CODE:")) {
    const [, code = "", arg] = text.split(":");
    switch (code) {
      case "PROGRAM_ONLY_EXE":
        return t("programProxy.selectExeHint");
      case "PROGRAM_INVALID_PATH":
        return t("programProxy.invalidPath");
      case "PROGRAM_ALREADY_IMPORTED":
        return arg ? t("programProxy.alreadyImportedWithName", { name: arg }) : t("programProxy.alreadyImported");
      case "PROGRAM_UNSUPPORTED":
        return t("programProxy.unsupportedProgramWithName", { name: arg || "-" });
    }
  }
  if (text.toLowerCase().includes("only .exe file is supported")) return t("programProxy.selectExeHint");
  return text || t("programProxy.addFailed");
}

// Sign-in.
export function loginErrorMessage(text: string, t: Translate): string {
  const lower = text.toLowerCase();
  if (lower.includes("invalid credentials")) return t("login.errors.invalidCredentials");
  if (lower.includes("invalid email")) return t("login.errors.invalidEmail");
  if (lower.includes("invalid password")) return t("login.errors.invalidPassword");
  if (lower.includes("backend bridge unavailable")) return t("login.errors.backendUnavailable");
  return t("login.errors.loginFailed");
}
