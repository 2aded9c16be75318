// The sidebar tree's waits in the real desktop (Xvfb), each figure beside
// the load average it was measured at:
//   open     first open of the workspace from the picker: click to tree rows
//            (a fresh home each run, so the index's first build runs too)
//   restart  start of the program restoring that workspace: start to tree rows
//   expand   a folder's rows: click to the frame that draws them
//   filter   the sidebar filter: first key typed to first hits
//   refresh  after one note is created deep in the workspace, a whole read
//            against a read of the changed folder alone (each side what the
//            page does for it: the native read through IPC, the folders-first
//            collator sort, and for the folder read the splice of its branch)
//
//   cmake --build build --target lirn-bench-genws lirn-desktop
//   build/bench/lirn-bench-genws /tmp/ws-10k 10000
//   LIRN_DESKTOP_BIN=build/bin/lirn-desktop node bench/tree_refresh_bench.mjs /tmp/ws-10k [runs] [--stress] [--only=open,expand]
//
// --stress runs one busy loop per core beside it (stress --cpu N).
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { launchDesktop, makeHome, waitFor } from "../tests/e2e/harness.mjs";

const args = process.argv.slice(2);
const flags = args.filter((a) => a.startsWith("--"));
const plain = args.filter((a) => !a.startsWith("--"));
const root = path.resolve(plain[0] ?? "/tmp/ws-10k");
const runs = Number(plain[1] ?? 5);
const only = flags.find((f) => f.startsWith("--only="))?.slice(7).split(",");
const wanted = (name) => !only || only.includes(name);
const load = () => os.loadavg()[0].toFixed(1);

let stress = null;
if (flags.includes("--stress")) {
  stress = spawn("stress", ["--cpu", String(os.cpus().length)], { stdio: "ignore", detached: true });
  await new Promise((r) => setTimeout(r, 5000)); // let the load average see it
}
const stopStress = () => {
  if (stress) process.kill(-stress.pid, "SIGTERM");
  stress = null;
};
process.on("exit", stopStress);

const stats = (l) => {
  const s = [...l].sort((a, b) => a - b);
  return { min: s[0], median: s[Math.floor(s.length / 2)], max: s[s.length - 1] };
};
const ms = (x) => `${x.min.toFixed(0)} / ${x.median.toFixed(0)} / ${x.max.toFixed(0)} ms`;
// One line per figure: min / median / max and the load averages it was taken at.
function report(label, samples) {
  const loads = stats(samples.map((s) => s.load));
  console.log(`${label.padEnd(34)} ${ms(stats(samples.map((s) => s.ms)))}   (load ${loads.min.toFixed(1)}-${loads.max.toFixed(1)}; ${samples.map((s) => `${s.ms.toFixed(0)}@${s.load.toFixed(1)}`).join(" ")})`);
}
const sample = (value) => ({ ms: value, load: os.loadavg()[0] });

// The library holds only this workspace; the picker then lists it.
async function showPicker(app) {
  await app.waitForPage();
  await app.execute(
    `const now = Date.now();
     localStorage.setItem("lirn-workspace-library-v1",
       JSON.stringify([{ path: arguments[0], name: "bench", parent: "~", addedAt: now, lastOpened: now }]));
     localStorage.setItem("lirn-workspace-library-migrated-v1", "1");
     location.reload();`,
    [root],
  );
  await app.waitForPage();
  const listed = await waitFor(() =>
    app.execute(`return !!document.querySelector(\`button.lirn-row[title="\${CSS.escape(arguments[0])}"]\`);`, [root]),
  );
  if (!listed) throw new Error("the picker does not list the workspace");
}

// Milliseconds from a click on the picker's row to the tree's first rows.
async function firstOpen(app) {
  await showPicker(app);
  await app.execute(
    `window.__benchRows = null;
     const started = performance.now();
     const seen = new MutationObserver(() => {
       if (!document.querySelector(".lirn-tree-row")) return;
       window.__benchRows = performance.now() - started;
       seen.disconnect();
     });
     seen.observe(document.body, { childList: true, subtree: true });
     document.querySelector(\`button.lirn-row[title="\${CSS.escape(arguments[0])}"]\`).click();`,
    [root],
  );
  const rows = await waitFor(() => app.execute("return window.__benchRows;"), 300000);
  if (rows === null) throw new Error("no tree rows");
  return rows;
}

// When the newest running lirn-desktop started (epoch ms, to 10 ms): the
// restart is timed from there, not from the display and driver before it.
function programStartedAt() {
  const binary = fs.realpathSync(process.env.LIRN_DESKTOP_BIN);
  const boot = Number(/^btime (\d+)/m.exec(fs.readFileSync("/proc/stat", "utf8"))[1]) * 1000;
  let newest = null;
  for (const pid of fs.readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      if (fs.readlinkSync(`/proc/${pid}/exe`) !== binary) continue;
      const ticks = Number(fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[19]);
      newest = Math.max(newest ?? 0, boot + ticks * 10);
    } catch {
      // gone
    }
  }
  return newest;
}

const treeIdle = (app) =>
  waitFor(() => app.execute("return !!window.__lirnWatchIdle && window.__lirnWatchIdle();"), 300000);

// Milliseconds from a click on a folder row to the frame that draws its rows
// (the first animation frame after the click in which they are in the page).
async function expandOnce(app, folder) {
  return app.executeAsync(
    `const [folder, done] = arguments;
     const row = (p) => document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(p)}"]\`);
     const started = performance.now();
     row(folder).click();
     const look = () => {
       const child = document.querySelector(\`.lirn-tree-row[data-path^="\${CSS.escape(folder + "/")}"]\`);
       if (child) done(performance.now() - started);
       else requestAnimationFrame(look);
     };
     requestAnimationFrame(look);`,
    [folder],
  );
}

async function collapse(app, folder) {
  await app.execute(
    `const r = document.querySelector(\`.lirn-tree-row[data-path="\${CSS.escape(arguments[0])}"]\`);
     if (r && r.getAttribute("aria-expanded") === "true") r.click();`,
    [folder],
  );
  await waitFor(() =>
    app.execute(`return !document.querySelector(\`.lirn-tree-row[data-path^="\${CSS.escape(arguments[0] + "/")}"]\`);`, [folder]),
  );
}

// Milliseconds from the first of `query`'s keys (typed 40 ms apart) to the
// first hit.
async function filterOnce(app, query) {
  return app.executeAsync(
    `const [query, done] = arguments;
     const input = document.querySelector('.lirn-sidebar input[type="search"]');
     const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
     input.focus();
     const started = performance.now();
     let i = 0;
     const type = () => {
       i++;
       set.call(input, query.slice(0, i));
       input.dispatchEvent(new Event("input", { bubbles: true }));
       if (i < query.length) return setTimeout(type, 40);
       const look = () => {
         if (document.querySelector(".search-results__hit")) done(performance.now() - started);
         else if (performance.now() - started > 25000) done("no hits for " + input.value + ": " + document.querySelector(".lirn-tree")?.innerText);
         else requestAnimationFrame(look);
       };
       look();
     };
     type();`,
    [query],
  );
}

async function clearFilter(app) {
  await app.execute(
    `const input = document.querySelector('.lirn-sidebar input[type="search"]');
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "");
     input.dispatchEvent(new Event("input", { bubbles: true }));`,
  );
  await waitFor(() => app.execute(`return !!document.querySelector(".lirn-tree-row");`));
}

// Two folders of the workspace: one holding the other (generated workspaces
// put their notes in area*/topic*).
function folders() {
  const top = fs.readdirSync(root, { withFileTypes: true }).filter((d) => d.isDirectory() && !d.name.startsWith("."));
  const outer = path.join(root, top.map((d) => d.name).sort()[0]);
  const inner = fs.readdirSync(outer, { withFileTypes: true }).filter((d) => d.isDirectory()).map((d) => d.name).sort()[0];
  const folder = path.join(outer, inner);
  const notes = fs.readdirSync(folder).filter((n) => n.endsWith(".md")).length;
  return { outer, folder, notes };
}

console.log(`workspace ${root}, ${runs} runs${flags.includes("--stress") ? `, beside stress --cpu ${os.cpus().length}` : ""}; min / median / max (each run's ms@load)`);
const open = [];
const restart = [];
const expand = [];
const filter = [];
const { outer, folder, notes } = folders();
for (let r = 0; r < runs && (wanted("open") || wanted("restart") || wanted("expand") || wanted("filter")); r++) {
  const home = makeHome("lirn-bench-tree-");
  try {
    let app = await launchDesktop({ home, startTimeoutMs: 120000 });
    try {
      open.push(sample(await firstOpen(app)));
      if (wanted("expand") || wanted("filter")) await treeIdle(app);
      if (wanted("expand")) {
        await expandOnce(app, outer);
        for (let i = 0; i < 3; i++) {
          expand.push(sample(await expandOnce(app, folder)));
          await collapse(app, folder);
        }
        await collapse(app, outer);
      }
      if (wanted("filter")) {
        // A note's name cut short twice, and digits of many names.
        const name = fs.readdirSync(folder).find((n) => n.endsWith(".md")) ?? "note";
        for (const q of [name.slice(0, 6), name.slice(0, 3), "12"]) {
          const hit = await filterOnce(app, q);
          if (typeof hit !== "number") throw new Error(hit);
          filter.push(sample(hit));
          await clearFilter(app);
        }
      }
    } finally {
      await app.close();
    }
    if (wanted("restart")) {
      const started = Date.now();
      app = await launchDesktop({ home, startTimeoutMs: 120000 });
      try {
        await app.waitForPage();
        // Asked as often as the driver answers: the page has no rows to
        // watch for before it has loaded.
        let at = null;
        while (at === null && Date.now() - started < 300000)
          at = await app.execute(`return document.querySelector(".lirn-tree-row") ? Date.now() : null;`).catch(() => null);
        if (at === null) throw new Error("no tree rows after the restart");
        restart.push(sample(at - (programStartedAt() ?? started)));
      } finally {
        await app.close();
      }
    }
  } finally {
    fs.rmSync(home, { recursive: true, force: true });
  }
}
if (wanted("open") && open.length) report("first open: click to tree rows", open);
if (wanted("restart") && restart.length) report("restart: start to tree rows", restart);
if (wanted("expand") && expand.length) report(`expand ${notes} notes: click to rows`, expand);
if (wanted("filter") && filter.length) report("filter: first key to first hits", filter);

if (wanted("refresh")) {
  const perRun = 10;
  const deep = path.join(folder, "deep", "er");
  fs.mkdirSync(deep, { recursive: true });
  for (let i = 0; i < 5; i++) fs.writeFileSync(path.join(deep, `kept ${i}.md`), "kept\n");
  const app = await launchDesktop({ startTimeoutMs: 120000 });
  try {
    await app.waitForPage();
    const measure = (under, n) =>
      app.executeAsync(
        `const [root, folder, n, done] = arguments;
         const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });
         const sort = (list) => [...list].map((e) => (e.children ? { ...e, children: sort(e.children) } : e))
           .sort((a, b) => (a.isDirectory !== b.isDirectory ? (a.isDirectory ? -1 : 1) : collator.compare(a.name, b.name)));
         const splice = (list, entries) => list.map((e) =>
           e.path === folder ? { ...e, children: entries } : e.children && folder.startsWith(e.path + "/") ? { ...e, children: splice(e.children, entries) } : e);
         (async () => {
           const cached = sort((await window.__LIRN__.invoke("read_workspace_tree", { root })).entries);
           const times = [];
           for (let i = 0; i < n; i++) {
             const started = performance.now();
             const tree = await window.__LIRN__.invoke("read_workspace_tree", { root: folder });
             const entries = sort(tree.entries);
             if (folder !== root) splice(cached, entries);
             times.push(performance.now() - started);
           }
           done(times);
         })().catch((e) => done(String(e)));`,
        [root, under, n],
      );
    const whole = [];
    const sub = [];
    let created = 0;
    for (let r = 0; r < runs; r++) {
      // one new note per run, as after a watcher batch
      fs.writeFileSync(path.join(deep, `new ${created++}.md`), "new\n");
      for (const [side, under] of r % 2 === 0 ? [[whole, root], [sub, deep]] : [[sub, deep], [whole, root]]) {
        const times = await measure(under, perRun);
        if (!Array.isArray(times)) throw new Error(times);
        side.push(sample(times.reduce((a, b) => a + b, 0) / times.length));
      }
    }
    const ratios = stats(whole.map((w, i) => w.ms / sub[i].ms));
    report(`refresh: whole read (mean of ${perRun})`, whole);
    report(`refresh: folder read (mean of ${perRun})`, sub);
    console.log(`refresh: whole / folder ${ratios.median.toFixed(1)}x (${ratios.min.toFixed(1)}-${ratios.max.toFixed(1)}), load ${load()}`);
  } finally {
    fs.rmSync(path.join(folder, "deep"), { recursive: true, force: true });
    await app.close();
  }
}
stopStress();
