import { execFileSync } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, readdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { windowsBuild } from "./paths";
import { windowsPath } from "./wine";

// One start of the stand-in: its process and its arguments.
export interface StandInStart {
  pid: number;
  args: string[];
}

// Stands in for a browser: named like one, it writes down each start's
// arguments and stays alive until it is stopped.
export interface BrowserStandIn {
  // Its path as the program names it.
  readonly path: string;
  // What the program must pass on to it.
  readonly env: Record<string, string>;
  starts(): StandInStart[];
  running(start: StandInStart): boolean;
  // Makes it impossible to start; gives the undo.
  unstartable(): () => void;
}

// In `dir`, for the system the program runs on.
export function browserStandIn(dir: string): BrowserStandIn {
  const win = windowsBuild();
  return win ? new WindowsStandIn(dir, win) : new ScriptStandIn(dir);
}

// A shell script named like Chromium that becomes `sleep`.
class ScriptStandIn implements BrowserStandIn {
  readonly path: string;
  readonly env = {};

  constructor(private readonly dir: string) {
    this.path = join(dir, "chromium");
    writeFileSync(this.path, '#!/bin/sh\nprintf \'%s\\n\' "$@" > "$(dirname "$0")/args-$$"\nexec sleep 600\n', {
      mode: 0o755,
    });
  }

  starts(): StandInStart[] {
    return readdirSync(this.dir)
      .filter((f) => f.startsWith("args-"))
      .map((f) => ({ pid: Number(f.slice("args-".length)), args: readFileSync(join(this.dir, f), "utf8").trim().split("\n") }));
  }

  running(start: StandInStart): boolean {
    try {
      process.kill(start.pid, 0);
      return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${start.pid}/stat`, "utf8"));
    } catch {
      return false;
    }
  }

  unstartable(): () => void {
    chmodSync(this.path, 0o644);
    return () => chmodSync(this.path, 0o755);
  }
}

// The Windows build's chrome.exe stand-in: it logs "PID<TAB>arguments" per
// process and starts one helper of itself ("--type=helper"), as a browser does.
class WindowsStandIn implements BrowserStandIn {
  private readonly file: string;
  private readonly log: string;
  readonly path: string;
  readonly env: Record<string, string>;

  constructor(dir: string, win: string) {
    this.file = join(dir, "chrome.exe");
    copyFileSync(join(win, "tests", "windows", "stand_in", "chrome.exe"), this.file);
    this.log = join(dir, "browser.log");
    this.path = windowsPath(this.file);
    this.env = { OSTREL_BROWSER_STAND_IN_LOG: windowsPath(this.log) };
  }

  starts(): StandInStart[] {
    if (!existsSync(this.log)) return [];
    return readFileSync(this.log, "utf8")
      .split(/\r?\n/)
      .filter((line) => line && !line.endsWith("\t--type=helper"))
      .map((line) => {
        const [pid, ...args] = line.split("\t");
        return { pid: Number(pid), args };
      });
  }

  // Its process ID is a Windows one; wine shows the Windows command line, so
  // the start is found by its profile folder, helper included.
  running(start: StandInStart): boolean {
    const profile = start.args.find((a) => a.startsWith("--user-data-dir="));
    if (!profile) return false;
    try {
      execFileSync("pgrep", ["-f", basename(profile.replaceAll("\\", "/"))], { stdio: "ignore" });
      return true;
    } catch {
      return false;
    }
  }

  unstartable(): () => void {
    const away = `${this.file}.away`;
    renameSync(this.file, away);
    return () => renameSync(away, this.file);
  }
}
