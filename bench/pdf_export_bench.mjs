// PDF export in the real desktop (Xvfb), for a note of about 10 and of about
// 100 pages. Each session starts the program, leaves it idle for a while as
// a user would before exporting (LIRN_BENCH_FIRST_AFTER_MS, 10000), makes the
// session's first export (the 10-page note), then LIRN_BENCH_ROUND_EXPORTS
// (2) exports of each size in turn; `runs` sessions give the medians. The
// baseline, in the same run: the print page's document as the desktop left
// it after an export (scripts removed), printed by a bare web view in a
// window never shown (build/bench/lirn-bench-bare-print): its first print
// in a view just made (the web process starts), then later prints after
// reloading the page in the same view. Every figure has the load average
// beside it; --stress runs one busy loop per core beside the bench.
//
//   LIRN_DESKTOP_BIN=build/bin/lirn-desktop node bench/pdf_export_bench.mjs [runs] [--stress[=N]]
//
// LIRN_BENCH_BUILDS=before=bin,after=bin measures two builds: each session
// runs every build once (the order alternating session by session) and each
// size's ratio of the last build to the first is printed. LIRN_BENCH_TRACE=1
// prints the program's and the print page's step times of every export.
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { launchDesktop, makeHome } from "../tests/e2e/harness.mjs";
import { atLoad, loadAverage, startStress } from "./load.mjs";
import { benchNote } from "./pdf_notes.mjs";

const stress = startStress();
const runs = Number(process.argv[2] ?? 3);
const sizes = [10, 100];
const tracing = process.env.LIRN_BENCH_TRACE === "1";
const firstAfterMs = Number(process.env.LIRN_BENCH_FIRST_AFTER_MS ?? 10000);
const repeats = Number(process.env.LIRN_BENCH_ROUND_EXPORTS ?? 2);
const warm = process.env.LIRN_BENCH_PDF_WARM !== "0";
const root = path.resolve(
  path.dirname(new URL(import.meta.url).pathname),
  "..",
);
const barePrint = path.join(root, "build/bench/lirn-bench-bare-print");
const webRoot = path.join(root, "build/share/lirn/web");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const pdfPages = (file) =>
  Number(
    execFileSync("pdfinfo", [file], { encoding: "utf8" }).match(
      /^Pages:\s+(\d+)/m,
    )[1],
  );

// CPU time (ms) of every web process's threads so far: beside the wall
// time, a figure the machine's load moves less.
function webProcessCpuMs() {
  let ns = 0;
  for (const pid of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (
        !fs
          .readFileSync(`/proc/${pid}/comm`, "utf8")
          .startsWith("WebKitWebProces")
      )
        continue;
      for (const tid of fs.readdirSync(`/proc/${pid}/task`))
        ns += Number(
          fs
            .readFileSync(`/proc/${pid}/task/${tid}/schedstat`, "utf8")
            .split(" ")[0],
        );
    } catch {
      // The process or thread ended meanwhile.
    }
  }
  return ns / 1e6;
}

async function exportOnce(app, markdown, destination) {
  await app.execute(
    `window.__benchResult = null;
     const started = performance.now();
     window.__LIRN__.invoke("export_pdf", { request: arguments[0] }).then(
       (value) => (window.__benchResult = { ok: true, value, ms: performance.now() - started }),
       (error) => (window.__benchResult = { ok: false, error, ms: performance.now() - started }));`,
    [
      {
        markdown,
        filePath: "/bench/Bench.md",
        workspacePath: "/bench",
        paper: "a4",
        destination,
      },
    ],
  );
  for (;;) {
    const result = await app.execute("return window.__benchResult;");
    if (result) return result;
    await sleep(20);
  }
}

// The print window's document as its last export left it, without scripts:
// what the bare web view prints.
async function printedDocument(app) {
  for (const handle of await app.windowHandles()) {
    await app.switchTo(handle);
    const label = await app
      .execute("return window.__LIRN__ ? window.__LIRN__.label : null;")
      .catch(() => null);
    if (!label?.startsWith("pdf-export-")) continue;
    const html = await app.execute(
      `const copy = document.documentElement.cloneNode(true);
       copy.querySelectorAll("script, link[rel=modulepreload]").forEach((e) => e.remove());
       return "<!doctype html>" + copy.outerHTML;`,
    );
    await app.switchToLabel("main");
    return html;
  }
  throw new Error("no print window after the export");
}

const notes = new Map(sizes.map((size) => [size, benchNote(size)]));

// One session of the program `binary`: its first export after an idle
// pause, then `repeats` exports of each size in turn, each checked against
// the PDF it wrote; the printed documents of both sizes are kept.
async function session(binary, label = "") {
  const home = makeHome("lirn-bench-pdf-");
  const out = path.join(home, "out");
  fs.mkdirSync(out);
  const app = await launchDesktop({
    home,
    binary,
    // A test run of the program warms nothing unless asked: the bench asks,
    // as a user's program always does (LIRN_BENCH_PDF_WARM=0 measures the
    // cold first export instead).
    env: {
      LIRN_TEST_PDF_WARM: warm ? "1" : "0",
      ...(tracing ? { LIRN_PDF_TRACE: "1" } : {}),
    },
  });
  let exports = 0;
  const documents = new Map();
  const measured = async (size) => {
    const file = path.join(out, `bench-${size}-${exports++}.pdf`);
    const cpuBefore = webProcessCpuMs();
    const load = loadAverage();
    const result = await exportOnce(app, notes.get(size), file);
    const cpu = webProcessCpuMs() - cpuBefore;
    if (!result.ok)
      throw new Error(`export of ${size} pages failed: ${result.error}`);
    const printed = pdfPages(file);
    if (printed !== result.value.pages)
      throw new Error(
        `reported ${result.value.pages} pages, printed ${printed}`,
      );
    if (!documents.has(size))
      documents.set(size, { html: await printedDocument(app), pages: printed });
    fs.rmSync(file);
    return { pages: result.value.pages, ms: result.ms, cpu, load };
  };
  try {
    await app.waitForPage();
    await sleep(firstAfterMs);
    const first = await measured(10);
    console.log(
      `  ${label}first export: ${(first.ms / 1000).toFixed(2)} s (load ${first.load})`,
    );
    const samples = new Map(sizes.map((size) => [size, []]));
    for (let i = 0; i < repeats; i++)
      for (const size of sizes) samples.get(size).push(await measured(size));
    if (tracing) {
      await sleep(500);
      for (const line of app.log().split("\n"))
        if (/pdf (layout )?trace/.test(line)) console.log(label + line);
    }
    return { first, samples, documents };
  } catch (e) {
    console.error(app.log());
    throw e;
  } finally {
    await app.close();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

// The bare web view printing `html` count times (the first in a new view).
async function bareRun(html, expectedPages, count) {
  const dir = fs.mkdtempSync(
    path.join(process.env.TMPDIR ?? "/tmp", "lirn-bare-print-"),
  );
  try {
    const page = path.join(dir, "page.html");
    fs.writeFileSync(page, html);
    const load = loadAverage();
    const text = await new Promise((resolve, reject) => {
      const child = spawn(
        "xvfb-run",
        [
          "-a",
          "dbus-run-session",
          "--",
          barePrint,
          page,
          webRoot,
          path.join(dir, "out"),
          String(count),
        ],
        {
          stdio: ["ignore", "pipe", "pipe"],
          env: { ...process.env, GTK_A11Y: "none", NO_AT_BRIDGE: "1" },
        },
      );
      let log = "";
      child.stdout.on("data", (c) => (log += c));
      child.stderr.on("data", (c) => (log += c));
      child.on("exit", (code) =>
        code === 0
          ? resolve(log)
          : reject(new Error(`bare print exited ${code}:\n${log}`)),
      );
    });
    const prints = [
      ...text.matchAll(
        /\[bare-print\] (\d+): loaded ([\d.]+) ms, printed ([\d.]+) ms/g,
      ),
    ].map((m) => ({
      ms: Number(m[3]),
      loadedMs: Number(m[2]),
      load,
    }));
    if (prints.length !== count)
      throw new Error(
        `bare print: ${prints.length} of ${count} prints\n${text}`,
      );
    for (let i = 0; i < count; i++) {
      const pages = pdfPages(path.join(dir, `out-${i}.pdf`));
      if (pages !== expectedPages)
        throw new Error(
          `bare print made ${pages} pages, the desktop ${expectedPages}`,
        );
    }
    return { first: prints[0], later: prints.slice(1) };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
const range = (list) =>
  `${seconds(median(list))} (${seconds(Math.min(...list))}-${seconds(Math.max(...list))})`;
const loads = (list) =>
  [...new Set(list.map((s) => s.load.split(" ")[0]))].join(", ");

function report(label, firsts, samples, bare) {
  const prefix = label ? `${label}: ` : "";
  const firstMs = firsts.map((f) => f.ms);
  const pages = firsts[0].pages;
  console.log(
    `${prefix}first export of a session (10-page note, ${pages} pages, ${firstAfterMs} ms after the page loaded): ` +
      `${range(firstMs)} = ${(pages / (median(firstMs) / 1000)).toFixed(1)} pages/s; ` +
      `bare web view's first print ${range(bare.get(10).first.map((p) => p.ms))}; loads ${loads(firsts)}`,
  );
  const rows = sizes.map((size) => {
    const list = samples.get(size);
    const ms = median(list.map((s) => s.ms));
    const later = bare.get(size).later.map((p) => p.ms);
    console.log(
      `${prefix}${String(size).padStart(3)}-page note, later exports: ${list[0].pages} pages, median of ${list.length} ` +
        `${range(list.map((s) => s.ms))} = ${(list[0].pages / (ms / 1000)).toFixed(1)} pages/s, ` +
        `${(ms / median(later)).toFixed(2)}x the bare view's later print (${range(later)}); ` +
        `web process CPU ${seconds(median(list.map((s) => s.cpu)))}; loads ${loads(list)}`,
    );
    return {
      size,
      pages: list[0].pages,
      ms,
      cpu: median(list.map((s) => s.cpu)),
    };
  });
  const [small, large] = rows;
  const perPage = (large.ms - small.ms) / (large.pages - small.pages);
  console.log(
    `${prefix}fixed cost per export: ${(small.ms - perPage * small.pages).toFixed(0)} ms; cost per page: ${perPage.toFixed(1)} ms; ` +
      `first export's extra cost over a later one: ${(median(firstMs) - small.ms).toFixed(0)} ms ` +
      `(${(median(firstMs) / median(bare.get(10).first.map((p) => p.ms))).toFixed(2)}x the bare first print)`,
  );
  return rows;
}

console.log(
  `PDF export bench, ${stress.label}; load average before: ${loadAverage()}`,
);
const builds = (
  process.env.LIRN_BENCH_BUILDS ??
  `=${process.env.LIRN_DESKTOP_BIN ?? path.join(root, "build/bin/lirn-desktop")}`
)
  .split(",")
  .filter(Boolean)
  .map((entry) => {
    const at = entry.indexOf("=");
    return { name: entry.slice(0, at), binary: entry.slice(at + 1) };
  });
const results = builds.map(() => ({
  firsts: [],
  samples: new Map(sizes.map((size) => [size, []])),
}));
const bare = new Map(sizes.map((size) => [size, { first: [], later: [] }]));
for (let round = 0; round < runs; round++) {
  const order = builds.map((_, i) => i);
  if (round % 2) order.reverse();
  for (const i of order) {
    const { first, samples, documents } = await session(
      builds[i].binary,
      builds[i].name ? `${builds[i].name}: ` : "",
    );
    results[i].firsts.push(first);
    for (const size of sizes)
      results[i].samples.get(size).push(...samples.get(size));
    // The baseline beside each session, on the document it printed.
    for (const size of sizes) {
      const { html, pages } = documents.get(size);
      const b = await bareRun(html, pages, 1 + repeats);
      bare.get(size).first.push(b.first);
      bare.get(size).later.push(...b.later);
    }
  }
  console.log(`session ${round + 1} of ${runs} done${atLoad()}`);
}
for (const size of sizes) {
  const b = bare.get(size);
  console.log(
    `bare web view, ${size}-page note's document: first print ${range(b.first.map((p) => p.ms))} ` +
      `(its load ${range(b.first.map((p) => p.loadedMs))}), later prints ${range(b.later.map((p) => p.ms))}; loads ${loads([...b.first, ...b.later])}`,
  );
}
const rows = builds.map((build, i) =>
  report(build.name, results[i].firsts, results[i].samples, bare),
);
if (rows.length > 1) {
  const last = rows.length - 1;
  const firstRatio =
    median(results[last].firsts.map((f) => f.ms)) /
    median(results[0].firsts.map((f) => f.ms));
  console.log(
    `first export, ${builds[last].name} / ${builds[0].name}: ${firstRatio.toFixed(2)}x`,
  );
  for (let s = 0; s < sizes.length; s++)
    console.log(
      `${sizes[s]}-page note, ${builds[last].name} / ${builds[0].name}: ${(rows[last][s].ms / rows[0][s].ms).toFixed(2)}x ` +
        `(web process CPU ${(rows[last][s].cpu / rows[0][s].cpu).toFixed(2)}x)`,
    );
}
console.log(`load average after: ${loadAverage()}`);
stress.stop();
