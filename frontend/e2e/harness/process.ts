import { spawn, type ChildProcess } from "node:child_process";
import { createWriteStream, type WriteStream } from "node:fs";

// A child process whose standard output is read line by line and whose
// output is also kept in a log file.
export class Child {
  readonly proc: ChildProcess;
  private readonly lines: string[] = [];
  private waiters: Array<() => void> = [];
  private readonly log: WriteStream;
  readonly exited: Promise<number | null>;

  constructor(command: string, args: string[], options: { env: NodeJS.ProcessEnv; logFile: string }) {
    this.log = createWriteStream(options.logFile);
    // Its own process group, so that a stop reaches everything it started.
    this.proc = spawn(command, args, { env: options.env, stdio: ["ignore", "pipe", "pipe"], detached: true });
    let pending = "";
    this.proc.stdout!.on("data", (chunk: Buffer) => {
      this.log.write(chunk);
      pending += chunk.toString("utf8");
      let at: number;
      while ((at = pending.indexOf("\n")) >= 0) {
        this.lines.push(pending.slice(0, at));
        pending = pending.slice(at + 1);
      }
      this.wake();
    });
    this.proc.stderr!.on("data", (chunk: Buffer) => this.log.write(chunk));
    this.exited = new Promise((resolve) =>
      this.proc.on("exit", (code) => {
        this.wake();
        resolve(code);
      }),
    );
  }

  private wake() {
    const w = this.waiters;
    this.waiters = [];
    w.forEach((fn) => fn());
  }

  get running(): boolean {
    return this.proc.exitCode === null && this.proc.signalCode === null;
  }

  // The first output line that matches, within the time limit.
  async waitForLine(match: RegExp, timeoutMs: number, what: string): Promise<RegExpExecArray> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      for (const line of this.lines) {
        const m = match.exec(line);
        if (m) return m;
      }
      if (!this.running) throw new Error(`${what} ended before it was ready (see its log)`);
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`${what} not ready after ${timeoutMs} ms (see its log)`);
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, Math.min(left, 250));
        this.waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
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
    await new Promise<void>((resolve) => this.log.end(resolve));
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
