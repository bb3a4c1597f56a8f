// A failure text decoded once into what it identifies: the program's
// "ERR_CODE:<CODE>[:<param>[:<param>]]" texts, and the few fixed texts the
// page also recognises (the sign-in service's, the page runtime's and the
// forwarding engine's own wording).

export interface ErrorCode {
  code: string;
  // The ":"-separated pieces after the code, as written (a ":" inside a
  // parameter is not escaped, so it splits it).
  params: string[];
}

export interface DecodedError {
  // The ERR_CODE: codes, in the order they appear.
  codes: ErrorCode[];
  // Codes recognised from fixed texts; they count only after the ERR_CODE: ones.
  textCodes: ErrorCode[];
}

const CODE_PREFIX = "ERR_CODE:";

// Fixed texts and the code each stands for. Sign-in and runtime texts are
// matched in any case; the engine's texts exactly as it writes them.
const FIXED_TEXTS: ReadonlyArray<{ text: string; code: string; anyCase: boolean }> = [
  { text: "invalid forward source", code: "FORWARD_INVALID_SOURCE", anyCase: false },
  { text: "requested port is outside configured range", code: "FORWARD_PORT_OUT_OF_RANGE", anyCase: false },
  { text: "requested port is occupied", code: "FORWARD_PORT_OCCUPIED", anyCase: false },
  { text: "requested port is unavailable", code: "FORWARD_PORT_UNAVAILABLE", anyCase: false },
  { text: "session is already bound to a local port", code: "FORWARD_SESSION_IN_USE", anyCase: false },
  { text: "only .exe file is supported", code: "PROGRAM_ONLY_EXE", anyCase: true },
  { text: "invalid credentials", code: "INVALID_CREDENTIALS", anyCase: true },
  { text: "invalid email", code: "INVALID_EMAIL", anyCase: true },
  { text: "invalid password", code: "INVALID_PASSWORD", anyCase: true },
  { text: "backend bridge unavailable", code: "BRIDGE_UNAVAILABLE", anyCase: true },
];

export function decodeError(text: string): DecodedError {
  const codes: ErrorCode[] = [];
  for (const piece of text.split(CODE_PREFIX).slice(1)) {
    const code = /^[A-Z_]+/.exec(piece)?.[0];
    if (!code) continue;
    const rest = piece.slice(code.length);
    codes.push({ code, params: rest.startsWith(":") ? rest.slice(1).split(":") : [] });
  }
  const lower = text.toLowerCase();
  const textCodes = FIXED_TEXTS.filter((f) => (f.anyCase ? lower : text).includes(f.text)).map((f) => ({
    code: f.code,
    params: [],
  }));
  return { codes, textCodes };
}

// The leading decimal digits of a parameter as a number, else the fallback.
export function numberParam(params: string[], index: number, fallback: number): number {
  const digits = /^\d+/.exec(params[index] ?? "")?.[0];
  return digits !== undefined ? Number(digits) : fallback;
}
