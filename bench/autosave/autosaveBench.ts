// Autosave of large notes in the real desktop (WebKitGTK under Xvfb): a note
// of 1, 3 and 10 MB opened in the long note, a few real key presses, then the
// time from the last key to the file on disk holding them, and the longest
// the page's thread was held meanwhile (and in the 1.5 s after, while the
// watcher hears of the write). The baseline, in the same page and run, is one
// host write of the same text: the IPC and the native write alone.
//
// LIRN_DESKTOP_BIN names the program; LIRN_BENCH_BUILDS=name=path,name=path
// measures several builds in turn, their order alternating run by run.
import {
  mkdirSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { join, resolve } from "node:path";
// @ts-expect-error: the whole-program harness is plain JavaScript.
import {
  launchDesktop,
  makeHome,
  openWorkspace,
  waitFor,
} from "../../tests/e2e/harness.mjs";
import { buildsFrom, inTurn, load, note, pct } from "../editor/common";

interface App {
  execute(script: string, args?: unknown[]): Promise<unknown>;
  typeText(text: string, delayMs?: number): Promise<number>;
  clickAt(point: { x: number; y: number }): Promise<void>;
  log(): string;
  close(): Promise<void>;
}

const SIZES_MB = (process.env.LIRN_BENCH_SIZES ?? "1,3,10")
  .split(",")
  .map(Number);
const RUNS = Math.max(1, Number(process.env.LIRN_BENCH_RUNS ?? 3));
const AFTER_MS = 1500;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// Every gap over 16 ms between ticks of a 4 ms interval, with when it ended
// (epoch ms), and the epoch time of the last key press.
const PROBE = `(() => {
  window.__gaps = [];
  window.__lastKey = 0;
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    if (now - last > 16) window.__gaps.push([performance.timeOrigin + now, now - last]);
    last = now;
  }, 4);
  document.addEventListener("keydown", () => { window.__lastKey = performance.timeOrigin + performance.now(); }, true);
  // LIRN_BENCH_TRACE: every call to the native side, its start, length and size.
  window.__calls = [];
  if (!window.__trace) return;
  const handler = window.webkit.messageHandlers.lirnIpc;
  const post = handler.postMessage.bind(handler);
  handler.postMessage = (message) => {
    const t0 = performance.timeOrigin + performance.now();
    const cmd = message.slice(8, message.indexOf('"', 8));
    const done = () => window.__calls.push([t0, performance.timeOrigin + performance.now() - t0, cmd, message.length]);
    const answer = post(message);
    answer.then(done, done);
    return answer;
  };
})();`;

const longest = (gaps: [number, number][], from: number, to: number) =>
  Math.max(
    0,
    ...gaps
      .filter(([end, len]) => end - len <= to && end >= from)
      .map(([, len]) => len),
  );

interface Sample {
  toDisk: number;
  stall: number;
  stallAfter: number;
  bare: number;
  bareStall: number;
}

async function measure(
  binary: string,
  text: string,
  run: number,
): Promise<Sample> {
  const home = makeHome("lirn-bench-autosave-");
  const ws = join(home, "home", "Notes");
  const path = join(ws, "bench.md");
  mkdirSync(ws, { recursive: true });
  writeFileSync(path, text);
  const app = (await launchDesktop({ home, binary })) as App;
  try {
    // The long note for every size, as a 3 MB note opens by default.
    await openWorkspace(app, ws, "Notes", { "lirn.longNoteBlocks": "1000" });
    const row = `.lirn-tree-row[data-path="${path.replace(/"/g, '\\"')}"]`;
    if (
      !(await waitFor(
        () =>
          app.execute("return !!document.querySelector(arguments[0]);", [row]),
        60000,
      ))
    )
      throw new Error(`no tree row\n${app.log()}`);
    await app.execute(
      `window.__trace = ${!!process.env.LIRN_BENCH_TRACE}; ${PROBE} document.querySelector(arguments[0]).click();`,
      [row],
    );
    if (
      !(await waitFor(
        () =>
          app.execute(
            `return !!document.querySelector(".long-note .cm-content .cm-line");`,
          ),
        180000,
      ))
    )
      throw new Error(`the note did not open\n${app.log()}`);
    // Settled: a second without a stall over 50 ms.
    await waitFor(
      () =>
        app.execute(
          "const g = window.__gaps; return g.every(([end, len]) => len < 50 || end < Date.now() - 1000);",
        ),
      60000,
    );
    const point = (await app.execute(
      `const el = document.querySelectorAll(".long-note .cm-line")[2];
       const r = el.getBoundingClientRect();
       return { x: r.left + 4, y: r.top + 4 };`,
    )) as { x: number; y: number };
    // Keys go where the focus is: a loaded machine may take a while to put
    // it in the note after the click, or drop the click; clicked again then.
    const focused = () =>
      app.execute(
        `return !!document.activeElement?.closest(".long-note .cm-content");`,
      );
    let clicked = 0;
    if (
      !(await waitFor(async () => {
        if (Date.now() - clicked > 3000) {
          await app.clickAt(point);
          clicked = Date.now();
        }
        return focused();
      }, 90000))
    )
      throw new Error(`the note never took the focus\n${app.log()}`);
    await sleep(300);
    const before = statSync(path, { bigint: true });
    const marker = `qz${run}q`;
    if ((await app.typeText(marker, 40)) !== 0)
      throw new Error("xdotool failed");
    const typed = await waitFor(
      () =>
        app.execute(
          `return document.querySelector(".long-note .cm-content").textContent.includes(arguments[0]);`,
          [marker],
        ),
      180000,
    );
    if (!typed)
      throw new Error(`the keys did not reach the note\n${app.log()}`);
    let seen = 0;
    const deadline = Date.now() + 180000;
    while (!seen) {
      const now = statSync(path, { bigint: true });
      if (
        now.ino !== before.ino ||
        now.mtimeNs !== before.mtimeNs ||
        now.size !== before.size
      ) {
        const at = Date.now();
        if (readFileSync(path, "utf8").includes(marker)) seen = at;
      }
      if (Date.now() > deadline)
        throw new Error(`the save never reached the disk\n${app.log()}`);
      if (!seen) await sleep(5);
    }
    await sleep(AFTER_MS);
    const page = (await app.execute(
      "return { gaps: window.__gaps, lastKey: window.__lastKey, calls: window.__calls };",
    )) as {
      gaps: [number, number][];
      lastKey: number;
      calls: [number, number, string, number][];
    };
    if (process.env.LIRN_BENCH_TRACE) {
      const at = (t: number) => `+${(t - page.lastKey).toFixed(0)} ms`;
      for (const [t0, ms, cmd, size] of page.calls.filter(
        ([t0]) => t0 >= page.lastKey - 2000,
      ))
        console.log(
          `    call ${at(t0)} ${cmd} ${ms.toFixed(0)} ms, ${size} chars`,
        );
      for (const [end, len] of page.gaps.filter(
        ([end]) => end >= page.lastKey - 2000 && end <= seen + AFTER_MS,
      ))
        console.log(`    stall ${at(end - len)} ${len.toFixed(0)} ms`);
      console.log(`    on disk ${at(seen)}`);
    }
    // The same text written once through the host, from the same page.
    const bare = (await app.execute(
      `return (async () => {
         const host = window.__LIRN__;
         const text = await host.invoke("plugin:fs|read_text_file", { path: arguments[0] });
         window.__gaps = [];
         const t0 = performance.now();
         await host.invoke("plugin:fs|write_text_file", { path: arguments[1], contents: text });
         const ms = performance.now() - t0;
         await new Promise((r) => setTimeout(r, 100));
         return { ms, stall: Math.max(0, ...window.__gaps.map(([, len]) => len)) };
       })();`,
      [path, join(ws, "baseline.txt")],
    )) as { ms: number; stall: number };
    return {
      toDisk: seen - page.lastKey,
      stall: longest(page.gaps, page.lastKey, seen),
      stallAfter: longest(page.gaps, seen, seen + AFTER_MS),
      bare: bare.ms,
      bareStall: bare.stall,
    };
  } finally {
    await app.close();
    rmSync(home, { recursive: true, force: true });
  }
}

async function main(): Promise<void> {
  const web = process.cwd();
  const list = buildsFrom(
    process.env.LIRN_BENCH_BUILDS,
    process.env.LIRN_DESKTOP_BIN ?? resolve(web, "../build/bin/lirn-desktop"),
  );
  const rows = new Map<string, Sample[]>();
  const loads: string[] = [];
  for (let run = 1; run <= RUNS; run++) {
    console.log(`run ${run} of ${RUNS}`);
    for (const mb of SIZES_MB) {
      const text = note(mb * 1_000_000);
      for (const b of inTurn(list, run)) {
        const label = `${mb} MB${b.name ? ` [${b.name}]` : ""}`;
        // A start that fails on a loaded machine is tried once more.
        const s = await measure(resolve(b.path), text, run).catch((e: Error) => {
          console.log(`  ${label}: tried again after ${e.message.split("\n")[0]}`);
          return measure(resolve(b.path), text, run);
        });
        rows.set(label, [...(rows.get(label) ?? []), s]);
        console.log(
          `  ${label}: pause to disk ${s.toDisk.toFixed(0)} ms, longest stall ${s.stall.toFixed(0)} ms, after ${s.stallAfter.toFixed(0)} ms; ` +
            `bare write ${s.bare.toFixed(0)} ms, its stall ${s.bareStall.toFixed(0)} ms (load ${load()})`,
        );
      }
    }
    loads.push(load());
  }
  const med = (xs: number[]) => pct(xs, 50);
  const range = (xs: number[]) =>
    `${med(xs).toFixed(0)} (${Math.min(...xs).toFixed(0)}-${Math.max(...xs).toFixed(0)})`;
  console.log(
    `\nautosave, ${RUNS} runs, medians (min-max); load average at each run's end: ${loads.join(" | ")}`,
  );
  console.log(
    "| note | pause to disk ms | × bare write | longest stall ms | stall after ms | bare write ms | bare stall ms |",
  );
  console.log("| --- | --- | --- | --- | --- | --- | --- |");
  for (const [label, xs] of rows) {
    const ratio = med(xs.map((s) => s.toDisk / s.bare)).toFixed(1);
    console.log(
      `| ${label} | ${range(xs.map((s) => s.toDisk))} | ${ratio}x | ${range(xs.map((s) => s.stall))} | ${range(xs.map((s) => s.stallAfter))} | ${range(xs.map((s) => s.bare))} | ${range(xs.map((s) => s.bareStall))} |`,
    );
  }
}

void main().catch((e) => {
  console.error(e);
  process.exit(1);
});
