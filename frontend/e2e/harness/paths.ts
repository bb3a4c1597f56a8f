import { existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const REPO_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");

// The build directory whose programs the tests run: OSTREL_BUILD_DIR, else
// build/release.
export function buildDir(): string {
  return resolve(REPO_ROOT, process.env.OSTREL_BUILD_DIR ?? "build/release");
}

function program(envName: string, relative: string): string {
  const path = process.env[envName] ?? join(buildDir(), relative);
  if (!existsSync(path)) throw new Error(`${path} is missing: build it, or point ${envName} at it`);
  return path;
}

export const desktopPath = () => program("OSTREL_DESKTOP", "bin/ostrel-desktop");
export const simPath = () => program("OSTREL_SIM", "sim/ostrel-sim");

// Screenshots and logs of the runs (not part of the repository).
export function artifactsDir(): string {
  return resolve(REPO_ROOT, process.env.OSTREL_E2E_ARTIFACTS ?? join(buildDir(), "e2e-artifacts"));
}

export const CHROMIUM = process.env.OSTREL_CHROMIUM ?? "/usr/bin/chromium";
