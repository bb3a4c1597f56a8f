import { spawn, type ChildProcess } from "node:child_process";
import { closeSync, openSync, readSync } from "node:fs";

// A child process whose output goes to log files, its standard output read
// back line by line. Files, not pipes: a program under wine leaves wine's
// services behind, and they would hold a pipe open after it ended.
export class Child {
  readonly proc: ChildProcess;
  private readonly lines: string[] = [];
  private pending = "";
  private readonly outFd: number;
  readonly exited: Promise<number | null>;

  constructor(command: string, args: string[], options: { env: NodeJS.ProcessEnv; logFile: string }) {
    const out = openSync(options.logFile, "w");
    const err = openSync(`${options.logFile}.err`, "w");
    try {
      // Its own process group, so that a stop reaches everything it started.
      this.proc = spawn(command, args, { env: options.env, stdio: ["ignore", out, err], detached: true });
    } finally {
      closeSync(out);
      closeSync(err);
    }
    this.outFd = openSync(options.logFile, "r");
    this.exited = new Promise((resolve) => this.proc.on("exit", (code) => resolve(code)));
  }

  // Whatever the child has written since the last look.
  private readMore() {
    const chunk = Buffer.alloc(64 * 1024);
    for (;;) {
      const n = readSync(this.outFd, chunk, 0, chunk.length, null);
      if (n <= 0) break;
      this.pending += chunk.subarray(0, n).toString("utf8");
    }
    let at: number;
    while ((at = this.pending.indexOf("\n")) >= 0) {
      this.lines.push(this.pending.slice(0, at));
      this.pending = this.pending.slice(at + 1);
    }
  }

  get running(): boolean {
    return this.proc.exitCode === null && this.proc.signalCode === null;
  }

  // The first output line that matches, within the time limit.
  async waitForLine(match: RegExp, timeoutMs: number, what: string): Promise<RegExpExecArray> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const wasRunning = this.running;
      this.readMore();
      for (const line of this.lines) {
        const m = match.exec(line);
        if (m) return m;
      }
      if (!wasRunning) throw new Error(`${what} ended before it was ready (see its log)`);
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`${what} not ready after ${timeoutMs} ms (see its log)`);
      await Promise.race([sleep(Math.min(left, 100)), this.exited]);
    }
  }

  // SIGTERM to its process group, SIGKILL when it has not ended in time.
  async stop(graceMs = 5000): Promise<void> {
    if (this.running && this.proc.pid) {
      signalGroup(this.proc.pid, "SIGTERM");
      const ended = await Promise.race([this.exited.then(() => true), sleep(graceMs).then(() => false)]);
      if (!ended) {
        signalGroup(this.proc.pid, "SIGKILL");
        await this.exited;
      }
    }
    try {
      closeSync(this.outFd);
    } catch {
      // Closed by an earlier stop.
    }
  }
}

function signalGroup(pid: number, signal: NodeJS.Signals) {
  try {
    process.kill(-pid, signal);
  } catch {
    // Already gone.
  }
}

export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
