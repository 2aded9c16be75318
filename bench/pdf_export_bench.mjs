// PDF export in the real desktop (Xvfb), for a note of about 10 and of about
// 100 pages: the first export of the program's run apart (it pays the print
// window's start), then medians of several exports of each size, taken in
// turn. From the two medians, the fixed cost of an export and the cost per
// page; the load average beside them, since the machine may be shared.
//
//   LIRN_DESKTOP_BIN=build/bin/lirn-desktop node bench/pdf_export_bench.mjs [runs]
//
// LIRN_BENCH_BUILDS=before=bin,after=bin measures two builds: `runs` rounds,
// each starting every build once (the order alternating round by round) for
// a first export and LIRN_BENCH_ROUND_EXPORTS (2) exports of each size; the
// figures are the medians over the rounds, and each size's ratio of the
// last build to the first. LIRN_BENCH_TRACE=1 prints the program's and the
// print page's step times of every export.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

import { launchDesktop, makeHome } from "../tests/e2e/harness.mjs";
import { benchNote } from "./pdf_notes.mjs";

const runs = Number(process.argv[2] ?? 5);
const sizes = [10, 100];
const tracing = process.env.LIRN_BENCH_TRACE === "1";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const load = () =>
  os
    .loadavg()
    .map((l) => l.toFixed(2))
    .join(" ");
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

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

const notes = new Map(sizes.map((size) => [size, benchNote(size)]));

// One run of the program `binary`: its first export, then `repeats` exports
// of each size in turn, each checked against the PDF it wrote.
async function programRun(binary, repeats, label = "") {
  const home = makeHome("lirn-bench-pdf-");
  const out = path.join(home, "out");
  fs.mkdirSync(out);
  const app = await launchDesktop({
    home,
    binary,
    env: tracing ? { LIRN_PDF_TRACE: "1" } : {},
  });
  let exports = 0;
  const measured = async (size) => {
    const file = path.join(out, `bench-${size}-${exports++}.pdf`);
    const cpuBefore = webProcessCpuMs();
    const result = await exportOnce(app, notes.get(size), file);
    const cpu = webProcessCpuMs() - cpuBefore;
    if (!result.ok)
      throw new Error(`export of ${size} pages failed: ${result.error}`);
    const printed = Number(
      execFileSync("pdfinfo", [file], { encoding: "utf8" }).match(
        /^Pages:\s+(\d+)/m,
      )[1],
    );
    if (printed !== result.value.pages)
      throw new Error(
        `reported ${result.value.pages} pages, printed ${printed}`,
      );
    fs.rmSync(file);
    return { pages: result.value.pages, ms: result.ms, cpu };
  };
  try {
    await app.waitForPage();
    const first = await measured(10);
    const samples = new Map(sizes.map((size) => [size, []]));
    for (let i = 0; i < repeats; i++) {
      for (const size of sizes) samples.get(size).push(await measured(size));
    }
    if (tracing) {
      await sleep(500);
      for (const line of app.log().split("\n"))
        if (/pdf (layout )?trace/.test(line)) console.log(label + line);
    }
    return { first, samples };
  } finally {
    await app.close();
    fs.rmSync(home, { recursive: true, force: true });
  }
}

function report(label, firsts, samples) {
  const rows = sizes.map((size) => {
    const list = samples.get(size);
    const ms = median(list.map((s) => s.ms));
    const cpu = median(list.map((s) => s.cpu));
    return {
      size,
      pages: list[0].pages,
      ms,
      cpu,
      min: Math.min(...list.map((s) => s.ms)),
      max: Math.max(...list.map((s) => s.ms)),
      n: list.length,
    };
  });
  const first = { pages: firsts[0].pages, ms: median(firsts.map((f) => f.ms)) };
  const prefix = label ? `${label}: ` : "";
  console.log(
    `${prefix}first export (10-page note, ${first.pages} pages): ${(first.ms / 1000).toFixed(2)} s = ` +
      `${(first.pages / (first.ms / 1000)).toFixed(1)} pages/s`,
  );
  for (const r of rows) {
    console.log(
      `${prefix}${String(r.size).padStart(3)}-page note: ${r.pages} pages, median of ${r.n} ${(r.ms / 1000).toFixed(2)} s ` +
        `(${(r.min / 1000).toFixed(2)}-${(r.max / 1000).toFixed(2)}) = ${(r.pages / (r.ms / 1000)).toFixed(1)} pages/s; ` +
        `web process CPU ${(r.cpu / 1000).toFixed(2)} s`,
    );
  }
  const [small, large] = rows;
  const perPage = (large.ms - small.ms) / (large.pages - small.pages);
  const fixed = small.ms - perPage * small.pages;
  console.log(
    `${prefix}fixed cost per export: ${fixed.toFixed(0)} ms; cost per page: ${perPage.toFixed(1)} ms`,
  );
  console.log(
    `${prefix}first export's extra cost over a later one: ${(first.ms - small.ms).toFixed(0)} ms`,
  );
  return rows;
}

console.log(`load average before: ${load()}`);
const builds = (process.env.LIRN_BENCH_BUILDS ?? "")
  .split(",")
  .filter(Boolean)
  .map((entry) => {
    const at = entry.indexOf("=");
    return { name: entry.slice(0, at), binary: entry.slice(at + 1) };
  });
if (!builds.length) {
  const { first, samples } = await programRun(
    process.env.LIRN_DESKTOP_BIN,
    runs,
  );
  report("", [first], samples);
} else {
  const repeats = Number(process.env.LIRN_BENCH_ROUND_EXPORTS ?? 2);
  const results = builds.map(() => ({
    firsts: [],
    samples: new Map(sizes.map((size) => [size, []])),
  }));
  for (let round = 0; round < runs; round++) {
    const order = builds.map((_, i) => i);
    if (round % 2) order.reverse();
    for (const i of order) {
      const { first, samples } = await programRun(
        builds[i].binary,
        repeats,
        `${builds[i].name}: `,
      );
      results[i].firsts.push(first);
      for (const size of sizes)
        results[i].samples.get(size).push(...samples.get(size));
    }
    console.log(`round ${round + 1} of ${runs} done, load average ${load()}`);
  }
  const rows = builds.map((build, i) =>
    report(build.name, results[i].firsts, results[i].samples),
  );
  const last = rows.length - 1;
  for (let s = 0; s < sizes.length; s++) {
    console.log(
      `${sizes[s]}-page note, ${builds[last].name} / ${builds[0].name}: ${(rows[last][s].ms / rows[0][s].ms).toFixed(2)}x ` +
        `(web process CPU ${(rows[last][s].cpu / rows[0][s].cpu).toFixed(2)}x)`,
    );
  }
}
console.log(`load average after: ${load()}`);
