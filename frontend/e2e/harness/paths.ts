import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const REPO_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");

// The build directory whose programs the tests run: OSTREL_BUILD_DIR, else
// build/release.
export function buildDir(): string {
  return resolve(REPO_ROOT, process.env.OSTREL_BUILD_DIR ?? "build/release");
}

// The Windows build whose program the journeys run under wine instead of the
// Linux one (OSTREL_E2E_WINDOWS_BUILD, e.g. build/win64); the stand-in
// service stays the Linux build's.
export function windowsBuild(): string | undefined {
  const dir = process.env.OSTREL_E2E_WINDOWS_BUILD;
  return dir ? resolve(REPO_ROOT, dir) : undefined;
}

function program(envName: string, builtAt: string): string {
  const path = process.env[envName] ?? builtAt;
  if (!existsSync(path)) throw new Error(`${path} is missing: build it, or point ${envName} at it`);
  return path;
}

export const desktopPath = () => {
  const win = windowsBuild();
  return program("OSTREL_DESKTOP", win ? join(win, "bin", "ostrel-desktop.exe") : join(buildDir(), "bin", "ostrel-desktop"));
};
export const simPath = () => program("OSTREL_SIM", join(buildDir(), "sim", "ostrel-sim"));

// Screenshots and logs of the runs (not part of the repository).
export function artifactsDir(): string {
  return resolve(REPO_ROOT, process.env.OSTREL_E2E_ARTIFACTS ?? join(windowsBuild() ?? buildDir(), "e2e-artifacts"));
}

export const CHROMIUM = process.env.OSTREL_CHROMIUM ?? "/usr/bin/chromium";
