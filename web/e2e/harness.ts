// Builds the front end once, serves it with the desktop's CSP shape (inline
// scripts allowed only by their hashes) and drives it in Debian's Chromium.
import { mkdtempSync, readFileSync, existsSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { execFileSync } from "node:child_process";
import { chromium, type Browser, type Locator, type Page } from "playwright-core";
import { build } from "vite";
import { inject } from "vitest";
import type { CspHashes } from "../scripts/cspHashes";

const MIME: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".png": "image/png",
  ".json": "application/json",
};

declare module "vitest" {
  export interface ProvidedContext {
    lirnDist: string;
  }
}

// The browser run builds the bundle once in its global setup; a file run on its own builds it here.
export async function buildInto(): Promise<string> {
  const shared = inject("lirnDist");
  if (shared) return shared;
  return buildProduction();
}

export async function buildProduction(): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), "lirn-web-"));
  // The production bundle, as the desktop embeds it (vitest sets NODE_ENV=test).
  const nodeEnv = process.env.NODE_ENV;
  process.env.NODE_ENV = "production";
  try {
    await build({
      root: resolve(__dirname, ".."),
      mode: "production",
      logLevel: "silent",
      build: { outDir, emptyOutDir: true },
    });
  } finally {
    process.env.NODE_ENV = nodeEnv;
  }
  return outDir;
}

export function serve(dist: string): Promise<{ server: Server; origin: string; csp: string }> {
  const hashes = JSON.parse(readFileSync(join(dist, "csp-hashes.json"), "utf8")) as CspHashes;
  const csp = [
    "default-src 'self'",
    "img-src 'self' data:",
    "style-src 'self' 'unsafe-inline'",
    "font-src 'self' data:",
    `script-src 'self' ${hashes.inline.map((h) => `'${h}'`).join(" ")}`,
    "connect-src 'self'",
  ].join("; ");
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://x");
    let file = join(dist, url.pathname);
    if (!file.startsWith(dist) || !existsSync(file) || url.pathname === "/") file = join(dist, "index.html");
    try {
      const body = readFileSync(file);
      res.writeHead(200, {
        "content-type": MIME[extname(file)] ?? "application/octet-stream",
        "content-security-policy": csp,
      });
      res.end(body);
    } catch {
      res.writeHead(200, { "content-type": MIME[".html"], "content-security-policy": csp });
      res.end(readFileSync(join(dist, "index.html")));
    }
  });
  return new Promise((resolveServe) =>
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      const port = typeof address === "object" && address ? address.port : 0;
      resolveServe({ server, origin: `http://127.0.0.1:${port}`, csp });
    }),
  );
}

function chromiumPath(): string {
  try {
    return execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim() || "/usr/bin/chromium";
  } catch {
    return "/usr/bin/chromium";
  }
}

// The workspace page draws its tree once the layout's code is parsed and run,
// editors included: megabytes of script, two seconds on a quiet machine and
// far more with every core busy. Its start waits with a deadline of its own;
// the tests' shorter ones apply to what they do afterwards.
export const PAGE_START_TIMEOUT_MS = 60_000;

// Each step of a test (a click, a wait for a locator) on a loaded machine:
// steps end as soon as they can, so a long deadline costs only failing runs.
export const STEP_TIMEOUT_MS = 60_000;

// Opens the workspace /w and resolves, once the tree shows it, with the row
// matching `row` (the first tree row by default).
export async function openWorkspacePage(page: Page, origin: string, row = ".lirn-tree-row"): Promise<Locator> {
  await page.goto(`${origin}/workspace?path=/w`);
  const found = page.locator(row).first();
  await found.waitFor({ timeout: PAGE_START_TIMEOUT_MS });
  return found;
}

// Playwright gives every launch a fresh profile directory of its own.
export function launch(): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// The desktop host as the page sees it, answering from a table of canned
// results; every call is recorded on window.__hostCalls.
/** A desktop host whose workspace holds one note, `path`, reading as `text`. */
export function oneNoteHostScript(path: string, text: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  return fakeHostScript({
    read_workspace_tree: { entries: [{ name, path, isDirectory: false, mtimeMs: 1 }], toolDirs: [] },
    "plugin:fs|watch": 1,
    "plugin:fs|read_dir": [],
    "plugin:fs|read_text_file": text,
  });
}

export function fakeHostScript(answers: Record<string, unknown>, platform = "linux"): string {
  return `(() => {
    const answers = ${JSON.stringify(answers)};
    const listeners = new Map();
    window.__hostCalls = [];
    window.__hostFire = (event, payload) => (listeners.get(event) || []).forEach((h) => h({ event, id: 0, payload }));
    window.__LIRN__ = {
      platform: ${JSON.stringify(platform === "linux" ? "windows" : platform)},
      os: ${JSON.stringify(platform)},
      label: "main",
      invoke(cmd, args) {
        window.__hostCalls.push({ cmd, args });
        // A created file shows up in the next tree read, as on disk.
        if (cmd === "plugin:fs|write_text_file" && answers.read_workspace_tree) {
          const name = args.path.slice(args.path.lastIndexOf("/") + 1);
          answers.read_workspace_tree.entries.push({ name, path: args.path, isDirectory: false, mtimeMs: Date.now() });
        }
        if (cmd in answers) {
          const a = answers[cmd];
          if (a && typeof a === "object" && "__reject" in a) return Promise.reject(a.__reject);
          return Promise.resolve(a);
        }
        return Promise.resolve(null);
      },
      listen(event, handler) {
        const list = listeners.get(event) || [];
        list.push(handler);
        listeners.set(event, list);
        return Promise.resolve(() => listeners.set(event, (listeners.get(event) || []).filter((h) => h !== handler)));
      },
    };
  })();`;
}

// A file system in the page for the fs plugin: reads and writes go to
// window.__files (times on window.__mtimes), every write is recorded on
// window.__writes. `generated` holds page-side expressions for files too
// large to send in; `setup` runs in the page before the editor starts.
export function memoryFsScript(
  files: Record<string, string>,
  options: { generated?: Record<string, string>; setup?: string } = {},
): string {
  const generated = Object.entries(options.generated ?? {})
    .map(([p, expr]) => `files[${JSON.stringify(p)}] = ${expr};`)
    .join("\n");
  return `(() => {
    const files = ${JSON.stringify(files)};
    ${generated}
    const mtimes = {};
    for (const p in files) mtimes[p] = 1000;
    window.__files = files;
    window.__mtimes = mtimes;
    window.__writes = [];
    ${options.setup ?? ""}
    const inner = window.__LIRN__.invoke.bind(window.__LIRN__);
    window.__LIRN__.invoke = (cmd, args) => {
      if (cmd === "plugin:fs|read_text_file") {
        if (!(args.path in files)) return Promise.reject("No such file or directory (os error 2)");
        return Promise.resolve(files[args.path]);
      }
      if (cmd === "plugin:fs|write_text_file") {
        window.__writes.push({ path: args.path, contents: args.contents });
        files[args.path] = args.contents;
        mtimes[args.path] = (mtimes[args.path] || 1000) + 1;
        return Promise.resolve(null);
      }
      if (cmd === "plugin:fs|stat") {
        if (!(args.path in files)) return Promise.reject("No such file or directory (os error 2)");
        return Promise.resolve({ isFile: true, isDirectory: false, isSymlink: false, size: files[args.path].length, mtimeMs: mtimes[args.path] });
      }
      if (cmd === "plugin:fs|exists") return Promise.resolve(args.path in files);
      return inner(cmd, args);
    };
  })();`;
}

// Settles the page's save engine (every batched edit handed over, every
// write ended): a check that nothing was written looks after this, never
// after a sleep. The page offers it under automation only.
export async function settleSaves(page: Page): Promise<void> {
  await page.waitForFunction(() => typeof window.__lirnSettleSaves === "function");
  await page.evaluate(() => window.__lirnSettleSaves!());
}
