import { copyFileSync, existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { Child, sleep } from "./process";
import { desktopPath, windowsBuild } from "./paths";
import { WinePrefix, windowsPath, wineEnv } from "./wine";
import type { Sim } from "./sim";

// The program in browser mode, configured for the stand-in service. On Linux
// with a throw-away home and its own session bus and unlocked keyring (the
// session store needs a Secret Service); the Windows build under wine in a
// prefix of its own (its Credential Manager holds the session).
const INNER = [
  'eval "$(printf e2e-keyring | gnome-keyring-daemon --daemonize --unlock --components=secrets)"',
  "export GNOME_KEYRING_CONTROL",
  'echo "$GNOME_KEYRING_PID" > "$HOME/keyring.pid"',
  '"$@" & app=$!',
  "trap 'kill -TERM $app 2>/dev/null' TERM INT",
  "wait $app; status=$?",
  "wait $app 2>/dev/null",
  'kill "$GNOME_KEYRING_PID" 2>/dev/null',
  "exit $status",
].join("\n");

export class Program {
  private constructor(
    private readonly child: Child,
    // Ends what the program leaves behind: its keyring, or its wine prefix.
    private readonly cleanup: () => void,
    // The page's address with the token ("http://127.0.0.1:P/#token=T"), or
    // with the launch code of the program's own window.
    readonly url: string,
  ) {}

  get origin(): string {
    return new URL(this.url).origin;
  }

  get token(): string {
    return new URL(this.url).hash.replace(/^#token=/, "");
  }

  // `extraEnv` reaches the program as given (paths in it are the program's
  // own). With `window` (the Windows build only) the program opens its own
  // window, an app window of an Edge stand-in that records its address.
  static async start(workDir: string, sim: Sim, extraEnv: Record<string, string> = {}, window = false): Promise<Program> {
    const win = windowsBuild();
    const service = (path: (p: string) => string) => ({
      OSTREL_API_BASE_URL: sim.info.api,
      OSTREL_IPPOOL_QUERY_BASE_URL: sim.info.api,
      OSTREL_IPPOOL_REGION_BASE_URL: sim.info.api,
      OSTREL_UPSTREAM_ADDR: sim.info.gateway,
      OSTREL_EXTRA_CA_FILE: path(sim.info.ca_file),
      OSTREL_IPGEO_URLS: sim.geoUrls(),
      OSTREL_RELEASE_BASE_URL: sim.info.release,
    });
    let child: Child;
    let cleanup: () => void;
    let address: () => Promise<string>;
    if (win) {
      const prefix = WinePrefix.create(win, workDir);
      const browserLog = join(workDir, "browser.log");
      if (window) installEdgeStandIn(win, prefix.path);
      child = new Child(prefix.wine, [desktopPath(), ...(window ? [] : ["--serve", "--port", "0"])], {
        env: { ...wineEnv(prefix.path), ...service(windowsPath), OSTREL_BROWSER_STAND_IN_LOG: windowsPath(browserLog), ...extraEnv },
        logFile: join(workDir, "program.log"),
      });
      cleanup = () => prefix.kill();
      address = window ? () => appWindowAddress(child, browserLog) : () => servedAddress(child);
    } else {
      if (window) throw new Error("the Linux program's window is not a browser's");
      const home = join(workDir, "home");
      for (const d of ["config", "data", "cache", "run"]) mkdirSync(join(home, d), { recursive: true, mode: 0o700 });
      const env: NodeJS.ProcessEnv = {
        PATH: process.env.PATH ?? "/usr/bin:/bin",
        LANG: "C.UTF-8",
        HOME: home,
        XDG_CONFIG_HOME: join(home, "config"),
        XDG_DATA_HOME: join(home, "data"),
        XDG_CACHE_HOME: join(home, "cache"),
        XDG_RUNTIME_DIR: join(home, "run"),
        ...service((p) => p),
        ...extraEnv,
      };
      child = new Child("dbus-run-session", ["--", "sh", "-c", INNER, "e2e", desktopPath(), "--serve", "--port", "0"], {
        env,
        logFile: join(workDir, "program.log"),
      });
      cleanup = () => stopKeyring(home);
      address = () => servedAddress(child);
    }
    try {
      return new Program(child, cleanup, await address());
    } catch (e) {
      await child.stop();
      cleanup();
      throw e;
    }
  }

  // Ends the program the way the page does, then whatever is left.
  async stop(): Promise<void> {
    try {
      await fetch(`${this.origin}/api/runtime/quit`, { method: "POST", headers: { Authorization: `Bearer ${this.token}` } });
    } catch {
      // Already gone.
    }
    await Promise.race([this.child.exited, sleep(5000)]);
    await this.child.stop();
    this.cleanup();
  }
}

// The one line of browser mode that carries the token (under wine it ends in
// CR LF).
async function servedAddress(child: Child): Promise<string> {
  const m = await child.waitForLine(/(http:\/\/127\.0\.0\.1:\d+\/#token=\S+)/, 60_000, "ostrel-desktop --serve");
  return m[1]!;
}

// Where the program looks for Edge first.
function installEdgeStandIn(win: string, prefix: string) {
  const dir = join(prefix, "drive_c", "Program Files", "Microsoft", "Edge", "Application");
  mkdirSync(dir, { recursive: true });
  copyFileSync(join(win, "tests", "windows", "stand_in", "chrome.exe"), join(dir, "msedge.exe"));
}

// The address the Edge stand-in was started with ("--app=URL").
async function appWindowAddress(child: Child, browserLog: string): Promise<string> {
  const deadline = Date.now() + 60_000;
  while (Date.now() < deadline) {
    if (existsSync(browserLog)) {
      for (const line of readFileSync(browserLog, "utf8").split(/\r?\n/)) {
        const app = line.split("\t").find((a) => a.startsWith("--app="));
        if (app) return app.slice("--app=".length);
      }
    }
    if (!child.running) throw new Error("ostrel-desktop ended before it opened its window (see its log)");
    await sleep(100);
  }
  throw new Error("ostrel-desktop opened no window within 60 s (see its log)");
}

function stopKeyring(home: string) {
  try {
    const pid = Number(readFileSync(join(home, "keyring.pid"), "utf8").trim());
    if (pid > 0) process.kill(pid, "SIGTERM");
  } catch {
    // Ended with its bus, or never started.
  }
}
