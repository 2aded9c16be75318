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
  RUNS,
  Runs,
  SIZES_KB,
  bareOf,
  buildsFrom,
  inTurn,
  modesFor,
  note,
  pct,
  sizeLabel,
  typedKeys,
} from "./common";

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

async function typeAndMeasure(app: App): Promise<number[]> {
  await settle(app);
  await app.execute(
    "window.__keyTimes = []; window.__typedFrom = performance.now();",
  );
  // This xdotool (3.20160805) presses a key every half of its --delay: ask
  // for twice the gap wanted between two keys.
  if ((await app.typeText(typedKeys().join(""), 2 * KEY_DELAY_MS)) !== 0)
    throw new Error("xdotool failed");
  const until = Date.now() + TYPING_PATIENCE_MS;
  while (
    ((await app.execute("return window.__keyTimes.length;")) as number) <
      KEYS &&
    Date.now() < until
  )
    await sleep(200);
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
  const out = [];
  try {
    for (const text of texts) {
      await app.waitForPage();
      // The bare editor over the page, which stays as it started (the picker).
      const open = (await app.execute(
        `${LATENCY_PROBE}
         const host = document.createElement("div");
         host.id = "editor";
         host.style.cssText = "position:fixed;inset:0;overflow:auto;z-index:2147483647;background:#fff;color:#000;padding:24px;font:16px sans-serif";
         document.body.append(host);
         ${baselineJs}
         return window.openBaseline(arguments[0] ?? undefined);`,
        [text ?? null],
      )) as number;
      const typing = await typeAndMeasure(app);
      out.push({
        editor: "bare",
        open,
        p50: pct(typing, 50),
        p95: pct(typing, 95),
      });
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
    const opened = (await waitFor(
      () =>
        app.execute(
          "const b = window.__bench; return b.done ? { ...window.__benchOpen, complete: b.complete, stall: b.stall } : null;",
        ),
      180000,
    )) as {
      first: number;
      complete: number;
      stall: number;
      rich: boolean;
    } | null;
    if (!opened) throw new Error(`the note did not open\n${app.log()}`);
    // A real click into the text: the first paragraph's start, or a line of the long note.
    const point = (await app.execute(
      `const el = arguments[0] ? document.querySelector(".ProseMirror > p") : document.querySelectorAll(".long-note .cm-line")[2];
       el.scrollIntoView({ block: "center" });
       const r = el.getBoundingClientRect();
       return { x: r.left + 2, y: r.top + 4 };`,
      [opened.rich],
    )) as { x: number; y: number };
    await app.clickAt(point);
    await sleep(300);
    const typing = await typeAndMeasure(app);
    return {
      editor: opened.rich ? "rich" : "long note",
      open: opened.first,
      complete: opened.complete,
      stall: opened.stall,
      p50: pct(typing, 50),
      p95: pct(typing, 95),
    };
  } finally {
    await app.close();
    rmSync(home, { recursive: true, force: true });
  }
}

async function main(): Promise<void> {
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
    runs.add("bare, empty", bares[0]!);
    SIZES_KB.forEach((kb, i) =>
      runs.add(`bare, ${sizeLabel(kb)}`, bares[i + 1]!),
    );
    for (const [i, kb] of SIZES_KB.entries()) {
      for (const mode of modesFor(kb * 1000)) {
        for (const b of inTurn(list, run)) {
          const label = `${sizeLabel(kb)}${mode === "rich" ? ", rich kept" : ""}${b.name ? ` [${b.name}]` : ""}`;
          runs.add(
            label,
            await desktop(resolve(b.path), texts[i]!, mode === "rich"),
          );
        }
      }
    }
    runs.runDone();
  }
  runs.print("WebKitGTK (lirn-desktop under Xvfb)", bareOf);
}

void main().catch((e) => {
  console.error(e);
  process.exit(1);
});
