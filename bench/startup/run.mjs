// Starts the bare window and lirn-desktop alternately, each with a fresh home
// (so the desktop opens at the workspace picker), and reports the time from
// spawn to the revealed line of each and the PSS of the program with its web
// processes once it has settled at the picker. Run under a display
// (bench/startup-run starts Xvfb and a D-Bus session).
//
//   node bench/startup/run.mjs BUILD_DIR [runs] [settle ms] [other lirn-desktop]
//
// With another lirn-desktop (an earlier build kept aside), it runs in every
// round too, so a change is judged against the same bare runs.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { descendants } from "../../tests/e2e/harness.mjs";

const build = path.resolve(process.argv[2] ?? "build");
const runs = Number(process.argv[3] ?? 5);
const settleMs = Number(process.argv[4] ?? 3000);
const other = process.argv[5] ? path.resolve(process.argv[5]) : "";
const web = path.join(build, "share/lirn/web");

// The page the bare window loads: the desktop's own index.html naming every
// file the desktop's page fetched before its reveal (as the trace's "served"
// lines list them), scripts and style sheets replaced by inert files of the
// same size, other files copied. Files index.html does not name itself are
// fetched through preload links, so the bare window loads the same bytes.
function barePage(served) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "lirn-bare-page-"));
  let html = fs.readFileSync(path.join(web, "index.html"), "utf8");
  const named = new Set([...html.matchAll(/(?:src|href)="\/([^"]+)"/g)].map((m) => m[1]));
  const extra = served.filter((name) => name !== "index.html" && !named.has(name));
  const missing = served.filter((name) => !fs.existsSync(path.join(web, name)));
  if (missing.length) throw new Error(`${web} lacks what the desktop served (${missing.join(", ")}): build lirn_bridge_assets`);
  const link = (name) => {
    if (/\.js$/.test(name)) return `<script type="module" crossorigin src="/${name}"></script>`;
    if (/\.css$/.test(name)) return `<link rel="stylesheet" crossorigin href="/${name}">`;
    if (/\.woff2?$/.test(name)) return `<link rel="preload" as="font" type="font/woff2" crossorigin href="/${name}">`;
    return `<link rel="preload" as="image" href="/${name}">`;
  };
  html = html.replace("</head>", `${extra.map(link).join("\n")}\n</head>`);
  fs.writeFileSync(path.join(dir, "index.html"), html);
  let bytes = Buffer.byteLength(html);
  const files = [];
  for (const name of new Set([...named, ...extra])) {
    const from = path.join(web, name);
    if (!fs.existsSync(from)) continue;
    const size = fs.statSync(from).size;
    const to = path.join(dir, name);
    fs.mkdirSync(path.dirname(to), { recursive: true });
    if (/\.(js|css)$/.test(name)) fs.writeFileSync(to, `/*${" ".repeat(Math.max(0, size - 4))}*/`);
    else fs.copyFileSync(from, to);
    bytes += size;
    files.push(name);
  }
  return { dir, bytes, files };
}

// What the desktop's page fetched from its own scheme before the reveal.
function servedBeforeReveal(trace) {
  const out = [];
  for (const line of trace.split("\n")) {
    if (/startup trace revealed/.test(line)) break;
    const m = line.match(/startup trace served \/(\S*):/);
    if (m) out.push(m[1] === "" ? "index.html" : m[1]);
  }
  return [...new Set(out)];
}

function freshHome() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "lirn-start-home-"));
  const env = { ...process.env, GTK_A11Y: "none", NO_AT_BRIDGE: "1", LIRN_STARTUP_TRACE: "1" };
  for (const [key, sub] of [["HOME", "home"], ["XDG_DATA_HOME", "data"], ["XDG_CACHE_HOME", "cache"],
    ["XDG_CONFIG_HOME", "config"]]) {
    env[key] = path.join(home, sub);
    fs.mkdirSync(env[key], { recursive: true });
  }
  return { home, env };
}

// PSS of the process and its descendants (the web processes), and their
// private bytes: PSS shares pages with every other process mapping the same
// libraries, so on a machine running other web views it moves with them.
// Private bytes still count the toolkit's and the engine's code pages (about
// 30 MB per web process) whenever no other process on the machine maps them;
// the dirty private bytes leave file pages out and do not move with that.
function memoryKb(pid) {
  let pss = 0;
  let own = 0;
  let dirty = 0;
  for (const p of descendants(pid)) {
    try {
      const rollup = fs.readFileSync(`/proc/${p}/smaps_rollup`, "utf8");
      const kb = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, "m"))?.[1] ?? 0);
      pss += kb("Pss");
      own += kb("Private_Clean") + kb("Private_Dirty");
      dirty += kb("Private_Dirty");
    } catch { /* gone */ }
  }
  return { pss, own, dirty };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function once(command, args) {
  const { home, env } = freshHome();
  const start = performance.now();
  const child = spawn(command, args, { env, detached: true, stdio: ["ignore", "pipe", "pipe"] });
  let text = "";
  const revealed = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${command}: no revealed line in 60 s\n${text}`)), 60000);
    const look = (chunk) => {
      text += chunk;
      if (/startup trace revealed/.test(text)) {
        clearTimeout(timer);
        resolve(performance.now() - start);
      }
    };
    child.stdout.on("data", look);
    child.stderr.on("data", look);
    child.on("exit", (code) => reject(new Error(`${command} exited (${code}) before revealing\n${text}`)));
  });
  await sleep(settleMs);
  const memory = memoryKb(child.pid);
  const exited = new Promise((r) => child.on("exit", r));
  try { process.kill(-child.pid, "SIGTERM"); } catch { /* gone */ }
  const timer = setTimeout(() => { try { process.kill(-child.pid, "SIGKILL"); } catch { /* gone */ } }, 5000);
  await exited;
  clearTimeout(timer);
  fs.rmSync(home, { recursive: true, force: true });
  return { ms: revealed, mb: memory.pss / 1024, ownMb: memory.own / 1024, dirtyMb: memory.dirty / 1024, trace: text };
}

function spread(values) {
  const s = [...values].sort((a, b) => a - b);
  return { min: s[0], median: s[Math.floor(s.length / 2)], max: s[s.length - 1] };
}

// One unmeasured start of each first, so both find the libraries and the
// page's files in the page cache; the desktop's also lists what its page fetches.
const appCommand = [path.join(build, "bin/lirn-desktop"), []];
const warm = await once(...appCommand);
const page = barePage(servedBeforeReveal(warm.trace));
const bareCommand = [path.join(build, "bench/lirn-bench-bare-window"), [page.dir]];
await once(...bareCommand);

// Pairs, the order swapped every other pair so neither side always runs
// first on a machine whose load drifts.
const bare = [];
const app = [];
const otherApp = [];
let lastTrace = "";
for (let i = 0; i < runs; i++) {
  const round = [
    ["bare", () => once(...bareCommand)],
    ["app", () => once(...appCommand)],
  ];
  if (other) round.push(["other", () => once(other, [])]);
  if (i % 2 === 1) round.reverse();
  for (const [name, run] of round) {
    const r = await run();
    ({ bare, app, other: otherApp })[name].push(r);
    if (name === "app") lastTrace = r.trace;
  }
}
fs.rmSync(page.dir, { recursive: true, force: true });

const line = (label, values, unit) => {
  const { min, median, max } = spread(values);
  return `${label.padEnd(36)} min ${min.toFixed(1)} | median ${median.toFixed(1)} | max ${max.toFixed(1)} ${unit}`;
};
console.log(`${runs} pairs, alternating; bare page ${(page.bytes / 1024).toFixed(0)} KiB in ${page.files.length + 1} files (${page.files.join(", ")}); settle ${settleMs} ms`);
console.log(line("bare window: start to revealed", bare.map((r) => r.ms), "ms"));
console.log(line("lirn-desktop: start to revealed", app.map((r) => r.ms), "ms"));
console.log(line("bare window: PSS at rest", bare.map((r) => r.mb), "MB"));
console.log(line("lirn-desktop: PSS at the picker", app.map((r) => r.mb), "MB"));
console.log(line("bare window: private at rest", bare.map((r) => r.ownMb), "MB"));
console.log(line("lirn-desktop: private at the picker", app.map((r) => r.ownMb), "MB"));
console.log(line("bare window: private dirty at rest", bare.map((r) => r.dirtyMb), "MB"));
console.log(line("lirn-desktop: private dirty at picker", app.map((r) => r.dirtyMb), "MB"));
// Each pair ran back to back under much the same load, so its own ratio is
// steadier than a ratio of medians taken over the whole run.
const ratios = (key, of = app) => {
  const { min, median, max } = spread(of.map((r, i) => r[key] / bare[i][key]));
  return `median ${median.toFixed(2)}x (min ${min.toFixed(2)}x, max ${max.toFixed(2)}x)`;
};
console.log(`start ratio per pair: ${ratios("ms")}`);
console.log(`memory ratio per pair (PSS): ${ratios("mb")}`);
console.log(`memory ratio per pair (private): ${ratios("ownMb")}`);
console.log(`memory ratio per pair (private dirty): ${ratios("dirtyMb")}`);
if (other) {
  console.log(`other build (${other}):`);
  console.log(line("  start to revealed", otherApp.map((r) => r.ms), "ms"));
  console.log(line("  PSS at the picker", otherApp.map((r) => r.mb), "MB"));
  console.log(`  start ratio per pair: ${ratios("ms", otherApp)}`);
  console.log(`  memory ratio per pair (PSS): ${ratios("mb", otherApp)}`);
  console.log(`  memory ratio per pair (private): ${ratios("ownMb", otherApp)}`);
  console.log(`  memory ratio per pair (private dirty): ${ratios("dirtyMb", otherApp)}`);
}
console.log("last desktop start-up trace:");
for (const l of lastTrace.split("\n")) if (l.includes("startup trace")) console.log(`  ${l}`);
