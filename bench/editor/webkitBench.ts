// Editor benchmark in the desktop's own engine: the real lirn-desktop
// (WebKitGTK) under Xvfb, notes opened from a workspace on disk and typed
// into with real key presses (xdotool, one key every 40 ms). The bare
// ProseMirror baselines run in the same program's page, over it.
//
// LIRN_DESKTOP_BIN names the program; LIRN_BENCH_BUILDS=name=path,name=path
// measures several builds in turn, alternating their order run by run.
import { build as esbuild } from "esbuild";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
// @ts-expect-error: the whole-program harness is plain JavaScript.
import {
  launchDesktop,
  makeHome,
  openWorkspace,
  waitFor,
} from "../../tests/e2e/harness.mjs";
import {
  KEEP_RICH_STORAGE,
  KEY_DELAY_MS,
  KEYS,
  LATENCY_PROBE,
  OPEN_PROBE,
  PLACES,
  PLACE_PROBE,
  type Place,
  RUNS,
  Runs,
  type Sample,
  SIZES_KB,
  bareOf,
  buildsFrom,
  inTurn,
  modesFor,
  note,
  pct,
  placed,
  sizeLabel,
  typedKeys,
} from "./common";
// @ts-expect-error: plain JavaScript shared by every bench.
import { atLoad, startStress } from "../load.mjs";

interface App {
  home: string;
  waitForPage(): Promise<void>;
  execute(script: string, args?: unknown[]): Promise<unknown>;
  executeAsync(script: string, args?: unknown[]): Promise<unknown>;
  typeText(text: string, delayMs?: number): Promise<number>;
  clickAt(point: { x: number; y: number }): Promise<void>;
  log(): string;
  close(): Promise<void>;
}

const web = process.cwd();
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

// Real keys arrive at their own pace whatever the page does: the page may
// still be working through them when xdotool is done, so wait for every
// key's frame. A key still unpainted after TYPING_PATIENCE_MS counts as
// that long.
const TYPING_PATIENCE_MS = 120_000;

// Waits until the page's thread has been free for a second (no gap over
// 50 ms between 10 ms timer ticks), at most 20 s: a program just started
// still loads its page, which the bare editor's keys would otherwise meet.
const settle = (app: App) =>
  app.executeAsync(
    `const done = arguments[arguments.length - 1];
     const start = performance.now();
     let last = start, quietSince = start;
     const tick = setInterval(() => {
       const now = performance.now();
       if (now - last > 50) quietSince = now;
       last = now;
       if (now - quietSince > 1000 || now - start > 20000) {
         clearInterval(tick);
         done(true);
       }
     }, 10);`,
  );

// Polls the page until `script` gives something truthy. A page held past
// the driver's 30 s script limit (a bare 1 MB open on a busy machine) fails
// a poll with a timeout: that poll is tried again, so the run finishes at
// any load.
async function pollPage<T>(
  app: App,
  script: string,
  ms: number,
): Promise<T | null> {
  const until = Date.now() + ms;
  for (;;) {
    try {
      const value = (await app.execute(script)) as T | null;
      if (value || Date.now() > until) return value ?? null;
    } catch (e) {
      if (!/timeout|timed out/i.test(String(e)) || Date.now() > until) throw e;
    }
    await sleep(200);
  }
}

// Scrolls to the place and clicks the start of the block there, with a
// real pointer.
async function clickPlace(app: App, selector: string, place: Place) {
  await app.execute(
    `window.__placed = null;
     window.__placeCaret(arguments[0], arguments[1]).then(
       (p) => (window.__placed = p), (e) => (window.__placed = { error: String(e) }));`,
    [selector, place],
  );
  const point = await pollPage<{ x: number; y: number; error?: string }>(
    app,
    "return window.__placed;",
    TYPING_PATIENCE_MS,
  );
  if (!point || point.error)
    throw new Error(`no place to type at: ${point?.error}`);
  await app.clickAt(point);
  await sleep(300);
}

async function typeAndMeasure(app: App): Promise<number[]> {
  await settle(app).catch(() => undefined);
  await app.execute(
    "window.__keyTimes = []; window.__typedFrom = performance.now();",
  );
  // This xdotool (3.20160805) presses a key every half of its --delay: ask
  // for twice the gap wanted between two keys.
  if ((await app.typeText(typedKeys().join(""), 2 * KEY_DELAY_MS)) !== 0)
    throw new Error("xdotool failed");
  await pollPage(
    app,
    `return window.__keyTimes.length >= ${KEYS};`,
    TYPING_PATIENCE_MS,
  );
  return (await app.execute(
    `const l = window.__latencies(), late = performance.now() - window.__typedFrom;
     return [...l, ...Array(Math.max(0, arguments[0] - l.length)).fill(late)];`,
    [KEYS],
  )) as number[];
}

async function bare(
  binary: string,
  baselineJs: string,
  texts: (string | undefined)[],
) {
  const app = (await launchDesktop({ binary })) as App;
  const out: [Place, Sample][][] = [];
  try {
    for (const text of texts) {
      await app.waitForPage();
      // The bare editor over the page, which stays as it started (the
      // picker). Opened after the script returns, and waited for: a 1 MB
      // open may outlast the driver's script limit.
      await app.execute(
        `${LATENCY_PROBE}
         ${PLACE_PROBE}
         const host = document.createElement("div");
         host.id = "editor";
         host.style.cssText = "position:fixed;inset:0;overflow:auto;z-index:2147483647;background:#fff;color:#000;padding:24px;font:16px sans-serif";
         document.body.append(host);
         ${baselineJs}
         const text = arguments[0] ?? undefined;
         window.__bareOpen = null;
         setTimeout(() => (window.__bareOpen = window.openBaseline(text)), 0);`,
        [text ?? null],
      );
      const open = await pollPage<number>(
        app,
        "return window.__bareOpen;",
        TYPING_PATIENCE_MS,
      );
      if (!open) throw new Error("the bare editor did not open");
      const samples: [Place, Sample][] = [];
      for (const place of text ? PLACES : (["start"] as const)) {
        await clickPlace(app, "#editor .ProseMirror > p", place);
        const typing = await typeAndMeasure(app);
        samples.push([
          place,
          { editor: "bare", open, p50: pct(typing, 50), p95: pct(typing, 95) },
        ]);
      }
      out.push(samples);
      await app.execute("location.reload();");
    }
  } finally {
    await app.close();
  }
  return out;
}

async function desktop(binary: string, text: string, keepRich: boolean) {
  const home = makeHome("lirn-bench-editor-");
  const ws = join(home, "home", "Notes");
  const path = join(ws, "bench.md");
  mkdirSync(ws, { recursive: true });
  writeFileSync(path, text);
  const app = (await launchDesktop({ home, binary })) as App;
  try {
    await openWorkspace(app, ws, "Notes", keepRich ? KEEP_RICH_STORAGE : {});
    const row = `.lirn-tree-row[data-path="${path.replace(/"/g, '\\"')}"]`;
    if (
      !(await waitFor(
        () =>
          app.execute(`return !!document.querySelector(arguments[0]);`, [row]),
        60000,
      ))
    )
      throw new Error(`no tree row\n${app.log()}`);
    // Open (the first drawn editor) and complete, timed in the page from
    // the click, and the longest stall until 2 s after complete.
    await app.execute(
      `${LATENCY_PROBE}
       ${OPEN_PROBE}
       window.__benchOpen = {};
       const poll = () => {
         const o = window.__benchOpen;
         const now = performance.now() - window.__bench.t0;
         if (o.first === undefined && document.querySelector(".editor-content__body .ProseMirror, .long-note .cm-content .cm-line")) {
           o.first = now;
           o.rich = !!document.querySelector(".editor-content__body .ProseMirror");
         }
         if (o.first !== undefined && !document.querySelector("[data-hydrated-fraction]")) {
           o.complete = now;
           window.__bench.complete ??= now;
         } else setTimeout(poll, 20);
       };
       document.querySelector(arguments[0]).click();
       poll();`,
      [row],
    );
    const opened = await pollPage<{
      first: number;
      complete: number;
      stall: number;
      rich: boolean;
    }>(
      app,
      "const b = window.__bench; return b.done ? { ...window.__benchOpen, complete: b.complete, stall: b.stall } : null;",
      600000,
    );
    if (!opened) throw new Error(`the note did not open\n${app.log()}`);
    // A real click into the text at each place: a paragraph's start, or a
    // line of the long note.
    await app.execute(PLACE_PROBE);
    const out: [Place, Sample][] = [];
    for (const place of PLACES) {
      await clickPlace(
        app,
        opened.rich
          ? ".editor-content__body .ProseMirror > p"
          : ".long-note .cm-line",
        place,
      );
      const typing = await typeAndMeasure(app);
      out.push([
        place,
        {
          editor: opened.rich ? "rich" : "long note",
          open: opened.first,
          complete: opened.complete,
          stall: opened.stall,
          p50: pct(typing, 50),
          p95: pct(typing, 95),
        },
      ]);
    }
    return out;
  } finally {
    await app.close();
    rmSync(home, { recursive: true, force: true });
  }
}

async function main(): Promise<void> {
  const stress = startStress();
  console.log(`${stress.label}${atLoad()}`);
  const baseline = await esbuild({
    entryPoints: [resolve(web, "../bench/editor/baseline.ts")],
    bundle: true,
    write: false,
    format: "iife",
    nodePaths: [resolve(web, "node_modules")],
  });
  const baselineJs = baseline.outputFiles[0]!.text;
  const list = buildsFrom(
    process.env.LIRN_BENCH_BUILDS,
    process.env.LIRN_DESKTOP_BIN ?? resolve(web, "../build/bin/lirn-desktop"),
  );
  const runs = new Runs();
  for (let run = 1; run <= RUNS; run++) {
    console.log(`run ${run} of ${RUNS}`);
    const texts = SIZES_KB.map((kb) => note(kb * 1000));
    const bares = await bare(resolve(list[0]!.path), baselineJs, [
      undefined,
      ...texts,
    ]);
    runs.add("bare, empty", bares[0]![0]![1]);
    SIZES_KB.forEach((kb, i) => {
      for (const [place, sample] of bares[i + 1]!)
        runs.add(placed(`bare, ${sizeLabel(kb)}`, place), sample);
    });
    for (const [i, kb] of SIZES_KB.entries()) {
      for (const mode of modesFor(kb * 1000)) {
        for (const b of inTurn(list, run)) {
          const label = `${sizeLabel(kb)}${mode === "rich" ? ", rich kept" : ""}`;
          for (const [place, sample] of await desktop(
            resolve(b.path),
            texts[i]!,
            mode === "rich",
          ))
            runs.add(
              placed(label, place) + (b.name ? ` [${b.name}]` : ""),
              sample,
            );
        }
      }
    }
    runs.runDone();
  }
  runs.print("WebKitGTK (lirn-desktop under Xvfb)", bareOf);
  stress.stop();
}

void main().catch((e) => {
  console.error(e);
  process.exit(1);
});
