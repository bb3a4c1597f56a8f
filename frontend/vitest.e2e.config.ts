import { defineConfig } from "vitest/config";

// End-to-end runs: the real program in browser mode against the stand-in
// service, driven through Debian's Chromium. One file at a time (each starts
// its own programs), with generous limits for a busy machine.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 90_000,
  },
});
