import { execSync } from "node:child_process";
import { resolve } from "node:path";
import react from "@vitejs/plugin-react";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";
import { writeCspHashes } from "./scripts/cspHashes";

function buildId(): string {
  try {
    return execSync("git rev-parse --short HEAD", { cwd: __dirname, stdio: ["ignore", "pipe", "ignore"] })
      .toString()
      .trim();
  } catch {
    return "dev";
  }
}

function cspHashes(): Plugin {
  let outDir = "dist";
  return {
    name: "lirn-csp-hashes",
    apply: "build",
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    closeBundle() {
      writeCspHashes(outDir);
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [react(), cspHashes()],
  define: {
    __LIRN_BUILD__: JSON.stringify(buildId()),
  },
  // ASCII output: a script with any character beyond Latin-1 is held by the engine as UTF-16, twice its size.
  esbuild: { charset: "ascii" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    rollupOptions: {
      output: {
        manualChunks(id) {
          if (id.includes("node_modules/react") || id.includes("node_modules/scheduler")) return "vendor";
          // The row virtualiser serves the tree and the results, not the picker: it stays with them.
          if (id.includes("node_modules/@tanstack/react-virtual") || id.includes("node_modules/@tanstack/virtual-core"))
            return undefined;
          if (id.includes("node_modules/@tanstack")) return "vendor";
          if (id.includes("node_modules/zustand")) return "vendor";
          return undefined;
        },
      },
    },
  },
  test: {
    testTimeout: 30_000,
    setupFiles: ["src/test/setup.ts"],
    // The browser suites run apart from the units and with fewer workers: each drives a real
    // Chromium, and sharing the machine with a hundred jsdom files made their waits flaky.
    projects: [
      {
        extends: true,
        test: { name: "unit", environment: "jsdom", include: ["src/**/*.test.{ts,tsx}", "scripts/**/*.test.ts"] },
      },
      {
        extends: true,
        test: {
          name: "browser",
          environment: "node",
          include: ["e2e/**/*.test.ts"],
          globalSetup: ["e2e/globalSetup.ts"],
          // Generous for a loaded machine; a test's steps end when they can.
          testTimeout: 300_000,
        },
      },
    ],
  },
});
