import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { CHROMIUM, artifactsDir, windowsBuild } from "./paths";
import { Program } from "./program";
import { DEMO_EMAIL, DEMO_PASSWORD, Sim } from "./sim";

export interface StackOptions {
  // Flags of ostrel-sim.
  simArgs?: string[];
  // Page language before the first load ("zh-TW" is the program's default).
  language?: "en" | "zh-TW";
  // More environment of the program.
  programEnv?: Record<string, string>;
  // The Windows program's own window (an app window) instead of browser mode.
  window?: boolean;
}

// The stand-in service, the program in browser mode against it and a headless
// Chromium showing its page. Everything stays on loopback.
export class Stack {
  private constructor(
    readonly workDir: string,
    readonly sim: Sim,
    readonly program: Program,
    readonly browser: Browser,
    readonly context: BrowserContext,
    readonly page: Page,
  ) {}

  static async start(name: string, options: StackOptions = {}): Promise<Stack> {
    const workDir = mkdtempSync(join(tmpdir(), `ostrel-e2e-${name}-`));
    const started: Array<{ stop(): Promise<void> }> = [];
    try {
      // The release server offers an installer for the system the program runs on.
      const release = windowsBuild() ? ["--release-platform", "windows"] : [];
      const sim = await Sim.start(workDir, [...release, ...(options.simArgs ?? [])]);
      started.push(sim);
      const program = await Program.start(workDir, sim, options.programEnv, options.window);
      started.push(program);
      const browser = await chromium.launch({
        executablePath: CHROMIUM,
        headless: true,
        args: [
          "--no-sandbox",
          "--disable-background-networking",
          "--disable-component-update",
          "--disable-sync",
          "--no-first-run",
          "--disable-features=Translate,OptimizationHints,MediaRouter",
        ],
      });
      started.push({ stop: () => browser.close() });
      const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, locale: "en-US" });
      // Nothing leaves the machine: other hosts (the recharge page) get a
      // stand-in answer here, before any connection.
      await context.route(/^https?:\/\/(?!127\.0\.0\.1[:/]|localhost[:/])/, (route) =>
        route.fulfill({ status: 200, contentType: "text/html", body: "<title>outside</title>" }),
      );
      if (options.language) {
        await context.addInitScript((lang) => {
          if (!window.localStorage.getItem("language")) window.localStorage.setItem("language", lang);
        }, options.language);
      }
      const page = await context.newPage();
      const stack = new Stack(workDir, sim, program, browser, context, page);
      await page.goto(program.url);
      return stack;
    } catch (e) {
      for (const s of started.reverse()) await s.stop().catch(() => {});
      throw e;
    }
  }

  // Where the page is served, without the token.
  get origin(): string {
    return this.program.origin;
  }

  async signIn(options: { email?: string; password?: string; remember?: boolean } = {}): Promise<void> {
    const p = this.page;
    await p.locator('input[type="email"]').fill(options.email ?? DEMO_EMAIL);
    await p.locator('input[autocomplete="current-password"]').fill(options.password ?? DEMO_PASSWORD);
    const box = p.getByRole("checkbox");
    if ((await box.isChecked()) !== (options.remember ?? false)) await box.click();
    // Enter submits the form.
    await p.locator('input[autocomplete="current-password"]').press("Enter");
  }

  async screenshot(name: string): Promise<string> {
    const dir = artifactsDir();
    mkdirSync(dir, { recursive: true });
    const path = join(dir, `${name}.png`);
    await this.page.screenshot({ path });
    return path;
  }

  // Stops everything; the work directory (logs) stays when KEEP is asked.
  async stop(): Promise<void> {
    await this.browser.close().catch(() => {});
    await this.program.stop().catch(() => {});
    await this.sim.stop().catch(() => {});
    if (!process.env.OSTREL_E2E_KEEP) rmSync(this.workDir, { recursive: true, force: true });
  }
}
