// Starts the bare window and lirn-desktop alternately, each with a fresh home,
// and times each start by the page's first frame once its window shows (the
// "startup trace painted" line both print), beside the reveal. Two starts:
// at the workspace picker (a fresh home), and restoring a workspace (a
// session file naming a folder of notes). Every run says which event ended
// it (the page's report, or the native deadline) and what the frame showed.
// At the picker it also sums the PSS of the program with its web processes
// once settled. Run under a display (bench/startup-run starts Xvfb and a
// D-Bus session).
//
//   node bench/startup/run.mjs BUILD_DIR [runs] [settle ms] [other lirn-desktop] [--stress[=N]]
//
// With another lirn-desktop (an earlier build kept aside), it runs in every
// round too, so a change is judged against the same bare runs.
// LIRN_BENCH_STARTS=picker (or workspace) measures one of the two.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { descendants } from "../../tests/e2e/harness.mjs";
import { atLoad, loadAverage, startStress } from "../load.mjs";

const stress = startStress();
const build = path.resolve(process.argv[2] ?? "build");
const runs = Number(process.argv[3] ?? 11);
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
    // A route of the page (/workspace) is served its index.html.
    if (m) out.push(m[1] === "" || !m[1].includes(".") ? "index.html" : m[1]);
  }
  return [...new Set(out)];
}

// A fresh home; for "workspace", with a folder of notes the last session
// names, so the program opens it.
function freshHome(start) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "lirn-start-home-"));
  const env = { ...process.env, GTK_A11Y: "none", NO_AT_BRIDGE: "1", LIRN_STARTUP_TRACE: "1" };
  for (const [key, sub] of [["HOME", "home"], ["XDG_DATA_HOME", "data"], ["XDG_CACHE_HOME", "cache"],
    ["XDG_CONFIG_HOME", "config"]]) {
    env[key] = path.join(home, sub);
    fs.mkdirSync(env[key], { recursive: true });
  }
  if (start === "workspace") {
    const ws = path.join(home, "home", "Notes");
    fs.mkdirSync(path.join(ws, "Projects"), { recursive: true });
    for (let i = 1; i <= 30; i++) {
      const body = `# Note ${i}\n\n${"Some text with **bold** and a [link](Note ${i + 1}.md).\n\n".repeat(20)}`;
      fs.writeFileSync(path.join(i % 3 ? ws : path.join(ws, "Projects"), `Note ${i}.md`), body);
    }
    const data = path.join(env.XDG_DATA_HOME, "co.corvath.lirn");
    fs.mkdirSync(data, { recursive: true });
    fs.writeFileSync(path.join(data, "last_session.json"),
      JSON.stringify({ version: 2, mode: "workspace", paths: [ws], hasOpenTabs: false }, null, 2));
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

// One start: spawn to the reveal line and to the painted line, the reveal's
// reason (what ended the wait for the window) and what the frame showed.
async function once(command, args, start) {
  const { home, env } = freshHome(start);
  const begun = performance.now();
  const child = spawn(command, args, { env, detached: true, stdio: ["ignore", "pipe", "pipe"] });
  let text = "";
  let revealed = null;
  const painted = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${command}: no painted line in 120 s\n${text}`)), 120000);
    const look = (chunk) => {
      text += chunk;
      const r = /startup trace revealed \(([^)]*)\)/.exec(text);
      if (r && !revealed) revealed = { ms: performance.now() - begun, reason: r[1] };
      const p = /startup trace painted main (\S+(?: tabs=\d+)?)/.exec(text);
      if (p && revealed) {
        clearTimeout(timer);
        resolve({ ms: performance.now() - begun, surface: p[1] });
      }
    };
    child.stdout.on("data", look);
    child.stderr.on("data", look);
    child.on("exit", (code) => reject(new Error(`${command} exited (${code}) before its first frame\n${text}`)));
  });
  const load = loadAverage();
  await sleep(settleMs);
  const memory = memoryKb(child.pid);
  const exited = new Promise((r) => child.on("exit", r));
  try { process.kill(-child.pid, "SIGTERM"); } catch { /* gone */ }
  const timer = setTimeout(() => { try { process.kill(-child.pid, "SIGKILL"); } catch { /* gone */ } }, 5000);
  await exited;
  clearTimeout(timer);
  fs.rmSync(home, { recursive: true, force: true });
  return { ms: painted.ms, revealedMs: revealed.ms, reason: revealed.reason, surface: painted.surface, load,
    mb: memory.pss / 1024, ownMb: memory.own / 1024, dirtyMb: memory.dirty / 1024, trace: text };
}

function spread(values) {
  const s = [...values].sort((a, b) => a - b);
  return { min: s[0], median: s[Math.floor(s.length / 2)], max: s[s.length - 1] };
}

const line = (label, values, unit) => {
  const { min, median, max } = spread(values);
  return `${label.padEnd(40)} min ${min.toFixed(1)} | median ${median.toFixed(1)} | max ${max.toFixed(1)} ${unit}`;
};
// "ready ×5, deadline ×1": what ended the runs' waits, and what they showed.
const tally = (values) => {
  const counts = new Map();
  for (const v of values) counts.set(v, (counts.get(v) ?? 0) + 1);
  return [...counts].map(([v, n]) => `${v} ×${n}`).join(", ");
};

console.log(`${stress.label}${atLoad()}`);
const starts = (process.env.LIRN_BENCH_STARTS ?? "picker,workspace").split(",");
const appCommand = [path.join(build, "bin/lirn-desktop"), []];
for (const start of starts) {
  // One unmeasured start of each first, so both find the libraries and the
  // page's files in the page cache; the desktop's also lists what its page
  // fetches before its reveal.
  const warm = await once(...appCommand, start);
  const page = barePage(servedBeforeReveal(warm.trace));
  const bareCommand = [path.join(build, "bench/lirn-bench-bare-window"), [page.dir]];
  await once(...bareCommand, start);

  // Pairs, the order swapped every other pair so neither side always runs
  // first on a machine whose load drifts.
  const bare = [];
  const app = [];
  const otherApp = [];
  let lastTrace = "";
  for (let i = 0; i < runs; i++) {
    const round = [
      ["bare", () => once(...bareCommand, start)],
      ["app", () => once(...appCommand, start)],
    ];
    if (other) round.push(["other", () => once(other, [], start)]);
    if (i % 2 === 1) round.reverse();
    for (const [name, run] of round) {
      const r = await run();
      ({ bare, app, other: otherApp })[name].push(r);
      console.log(`  ${start}, ${name}: painted ${r.ms.toFixed(0)} ms (${r.surface}), revealed ${r.revealedMs.toFixed(0)} ms by ${r.reason} (load ${r.load})`);
      if (name === "app") lastTrace = r.trace;
    }
  }
  fs.rmSync(page.dir, { recursive: true, force: true });

  // Each pair ran back to back under much the same load, so its own ratio is
  // steadier than a ratio of medians taken over the whole run.
  const ratios = (key, of = app) => {
    const { min, median, max } = spread(of.map((r, i) => r[key] / bare[i][key]));
    return `median ${median.toFixed(2)}x (min ${min.toFixed(2)}x, max ${max.toFixed(2)}x)`;
  };
  console.log(`\n${start}: ${runs} pairs, alternating; bare page ${(page.bytes / 1024).toFixed(0)} KiB in ${page.files.length + 1} files (${page.files.join(", ")}); settle ${settleMs} ms; loads ${app.map((r) => r.load.split(" ")[0]).join(", ")}`);
  console.log(line("bare window: start to first frame", bare.map((r) => r.ms), "ms"));
  console.log(line("lirn-desktop: start to first frame", app.map((r) => r.ms), "ms"));
  console.log(line("bare window: start to revealed", bare.map((r) => r.revealedMs), "ms"));
  console.log(line("lirn-desktop: start to revealed", app.map((r) => r.revealedMs), "ms"));
  console.log(`lirn-desktop: revealed by ${tally(app.map((r) => r.reason))}; first frame showed ${tally(app.map((r) => r.surface))}`);
  console.log(`start ratio per pair, first frame: ${ratios("ms")}`);
  console.log(`start ratio per pair, revealed: ${ratios("revealedMs")}`);
  if (start === "picker") {
    console.log(line("bare window: PSS at rest", bare.map((r) => r.mb), "MB"));
    console.log(line("lirn-desktop: PSS at the picker", app.map((r) => r.mb), "MB"));
    console.log(line("bare window: private at rest", bare.map((r) => r.ownMb), "MB"));
    console.log(line("lirn-desktop: private at the picker", app.map((r) => r.ownMb), "MB"));
    console.log(line("bare window: private dirty at rest", bare.map((r) => r.dirtyMb), "MB"));
    console.log(line("lirn-desktop: private dirty at picker", app.map((r) => r.dirtyMb), "MB"));
    console.log(`memory ratio per pair (PSS): ${ratios("mb")}`);
    console.log(`memory ratio per pair (private): ${ratios("ownMb")}`);
    console.log(`memory ratio per pair (private dirty): ${ratios("dirtyMb")}`);
  }
  if (other) {
    console.log(`other build (${other}):`);
    console.log(line("  start to first frame", otherApp.map((r) => r.ms), "ms"));
    console.log(`  revealed by ${tally(otherApp.map((r) => r.reason))}`);
    console.log(`  start ratio per pair, first frame: ${ratios("ms", otherApp)}`);
    if (start === "picker") console.log(`  memory ratio per pair (PSS): ${ratios("mb", otherApp)}`);
  }
  console.log("last desktop start-up trace:");
  for (const l of lastTrace.split("\n")) if (l.includes("startup trace")) console.log(`  ${l}`);
}
console.log(`load average after: ${loadAverage()}`);
stress.stop();
