// The sidebar's tree refresh after one note created deep in a 10k-note
// workspace, in the real desktop (Xvfb): a whole read against a read of the
// changed folder alone. Each side is what the page does for it: the native
// read through IPC, the folders-first collator sort of what came back, and
// for the folder read the copy of the branch down to it.
//
//   cmake --build build --target lirn-bench-genws
//   build/bench/lirn-bench-genws /tmp/ws-10k 10000
//   LIRN_DESKTOP_BIN=build/bin/lirn-desktop node bench/tree_refresh_bench.mjs /tmp/ws-10k [runs]
import fs from "node:fs";
import path from "node:path";

import { launchDesktop } from "../tests/e2e/harness.mjs";

const root = path.resolve(process.argv[2] ?? "/tmp/ws-10k");
const runs = Number(process.argv[3] ?? 5);
const perRun = 10;
const deep = path.join(root, "area3", "topic2", "deep", "er");
fs.mkdirSync(deep, { recursive: true });
for (let i = 0; i < 5; i++) fs.writeFileSync(path.join(deep, `kept ${i}.md`), "kept\n");

const app = await launchDesktop({ startTimeoutMs: 60000 });
try {
  await app.waitForPage();
  const measure = (folder, n) =>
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
      [root, folder, n],
    );
  const whole = [];
  const sub = [];
  let created = 0;
  for (let r = 0; r < runs; r++) {
    // one new note per run, as after a watcher batch
    fs.writeFileSync(path.join(deep, `new ${created++}.md`), "new\n");
    for (const [side, folder] of r % 2 === 0 ? [[whole, root], [sub, deep]] : [[sub, deep], [whole, root]]) {
      const times = await measure(folder, perRun);
      if (!Array.isArray(times)) throw new Error(times);
      side.push(times.reduce((a, b) => a + b, 0) / times.length);
    }
  }
  const stats = (l) => {
    const s = [...l].sort((a, b) => a - b);
    return { min: s[0], median: s[Math.floor(s.length / 2)], max: s[s.length - 1] };
  };
  const fmt = (x) => `${x.min.toFixed(2)} / ${x.median.toFixed(2)} / ${x.max.toFixed(2)} ms`;
  const ratios = stats(whole.map((w, i) => w / sub[i]));
  console.log(`workspace ${root}, ${runs} runs of ${perRun} (mean of each run: the page's clock has whole milliseconds), min / median / max`);
  console.log(`whole read  ${fmt(stats(whole))}`);
  console.log(`folder read ${fmt(stats(sub))}`);
  console.log(`whole / folder: ${ratios.median.toFixed(1)}x (${ratios.min.toFixed(1)}-${ratios.max.toFixed(1)})`);
} finally {
  for (const f of fs.readdirSync(deep)) if (f.startsWith("new ")) fs.rmSync(path.join(deep, f));
  await app.close();
}
