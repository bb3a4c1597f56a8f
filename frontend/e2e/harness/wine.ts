import { execFileSync } from "node:child_process";
import { existsSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const WINE = existsSync("/usr/bin/wine64") ? "/usr/bin/wine64" : "/usr/lib/wine/wine64";
const WINESERVER = existsSync("/usr/bin/wineserver") ? "/usr/bin/wineserver" : "/usr/lib/wine/wineserver64";

// A Linux path as the program under wine names it (drive Z: is the root).
export function windowsPath(path: string): string {
  return `Z:${path.replaceAll("/", "\\")}`;
}

export function wineEnv(prefix: string): NodeJS.ProcessEnv {
  return {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
    // The prefix's user folder is named after the user; keep the name it was made with.
    USER: process.env.USER ?? "root",
    HOME: process.env.HOME ?? "/root",
    WINEPREFIX: prefix,
    WINEDEBUG: "-all",
    // No Mono or Gecko installers: nothing here needs them.
    WINEDLLOVERRIDES: "mscoree,mshtml=",
  };
}

function runWine(command: string, args: string[], prefix: string) {
  // Output to nowhere, never a pipe: wine's services would hold it open.
  execFileSync(command, args, { env: wineEnv(prefix), stdio: "ignore", timeout: 180_000 });
}

// A prefix of its own for one program: a copy of a booted one kept beside
// the Windows build (booting takes long, copying does not), with its own
// wineserver, so that programs of different runs share no Credential
// Manager, registry or processes.
export class WinePrefix {
  private constructor(readonly path: string) {}

  static create(windowsBuildDir: string, workDir: string): WinePrefix {
    const template = join(windowsBuildDir, "e2e-wineprefix-template");
    const booted = join(template, ".booted");
    if (!existsSync(booted)) {
      rmSync(template, { recursive: true, force: true });
      runWine(WINE, ["wineboot", "--init"], template);
      // The registry is complete once the server has written it and ended.
      runWine(WINESERVER, ["-w"], template);
      writeFileSync(booted, "");
    }
    const path = join(workDir, "wineprefix");
    execFileSync("cp", ["-a", template, path]);
    runWine(WINESERVER, ["-p"], path);
    return new WinePrefix(path);
  }

  get wine(): string {
    return WINE;
  }

  // Ends whatever still runs in the prefix, the wineserver last.
  kill(): void {
    try {
      runWine(WINESERVER, ["-k"], this.path);
    } catch {
      // No server left to end.
    }
  }
}
