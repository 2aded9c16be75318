// Data-view benchmark: large and small CSV and JSON Lines files opened in the
// real views of the production bundle in headless Chromium. For each: time
// from the click to the first drawn rows (and to the page asking for the
// file), the page's JS heap after opening, and frame times while scrolling;
// each against a baseline in the same page: reading the same bytes and
// counting their lines, the heap before opening, and scrolling plain static
// rows of the same height. Every figure is printed with the load average;
// `--stress [N]` runs N busy loops (one per core by default) beside it.
import { spawn, type ChildProcess } from "node:child_process";
import { createReadStream, mkdirSync, statSync, writeFileSync } from "node:fs";
import { createServer, request } from "node:http";
import { cpus, loadavg } from "node:os";
import { resolve } from "node:path";
import type { Browser, Page } from "playwright-core";
import { build } from "vite";
import { fakeHostScript, launch, serve } from "../../web/e2e/harness";

const web = process.cwd();

interface Options {
  runs: number;
  stress: number;
  csvMb: number;
  jsonlLines: number;
  profile: boolean;
}

function options(argv: string[]): Options {
  const o: Options = {
    runs: 3,
    stress: 0,
    csvMb: Number(process.env.LIRN_BENCH_CSV_MB ?? 50),
    jsonlLines: Number(process.env.LIRN_BENCH_JSONL_LINES ?? 100_000),
    profile: !!process.env.LIRN_BENCH_PROFILE,
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i]!;
    const next = argv[i + 1];
    if (a === "--runs") o.runs = Number(argv[++i]);
    else if (a === "--stress") o.stress = next && /^\d+$/.test(next) ? Number(argv[++i]) : cpus().length;
    else if (a === "--profile") o.profile = true;
    else throw new Error(`unknown option ${a} (--runs N, --stress [N], --profile)`);
  }
  return o;
}

function csv(bytes: number): string {
  const parts = ["id,name,city,amount,note\n"];
  let length = parts[0]!.length;
  for (let i = 1; length < bytes; i++) {
    const row =
      i % 50 === 0
        ? `${i},"Name ${i}","Town, ${i % 97}",${(i * 7) % 10000}.${i % 100},"a ""quoted"" note\nover two lines"\n`
        : `${i},Name ${i},Town ${i % 97},${(i * 7) % 10000}.${i % 100},plain note ${i}\n`;
    parts.push(row);
    length += row.length;
  }
  return parts.join("");
}

const csvLines = (lines: number) => {
  const out = ["id,name,city,amount,note"];
  for (let i = 1; i < lines; i++)
    out.push(`${i},Name ${i},Town ${i % 97},${(i * 7) % 10000}.${i % 100},plain note ${i}`);
  return out.join("\n") + "\n";
};

function jsonl(lines: number): string {
  const levels = ["info", "debug", "warn", "error"];
  const out: string[] = [];
  for (let i = 0; i < lines; i++)
    out.push(
      JSON.stringify({
        ts: 1_700_000_000_000 + i * 1000,
        level: levels[i % 4],
        msg: `event number ${i}`,
        user: `u${i % 300}`,
        id: 12345678901234567000 + i,
      }),
    );
  return out.join("\n") + "\n";
}

// The page reads files from the bench's data server instead of the host: the
// whole file, or its first `maxBytes` bytes cut back to a whole character.
const FETCH_FS = (origin: string, readySelector: string) => `(() => {
  const inner = window.__LIRN__.invoke.bind(window.__LIRN__);
  const b = (window.__bench = { click: 0, asked: 0, read: 0, first: 0 });
  document.addEventListener("click", () => (b.click = performance.now()), { capture: true, once: true });
  // The first rows: the moment the ready selector first matches, seen from
  // inside the page (a driver's polling adds its own delay under load).
  new MutationObserver((_, observer) => {
    if (!b.click || !document.querySelector(${JSON.stringify(readySelector)})) return;
    b.first = performance.now();
    observer.disconnect();
  }).observe(document, { subtree: true, childList: true });
  const url = (p) => ${JSON.stringify(origin)} + "/" + p.slice(p.lastIndexOf("/") + 1);
  // One queue for every file call, in the order the page sent them, as the
  // desktop's file plugin runs them.
  let queue = Promise.resolve();
  const inOrder = (job) => {
    const run = queue.then(job);
    queue = run.catch(() => {});
    return run;
  };
  window.__LIRN__.invoke = (cmd, args) => cmd.startsWith("plugin:fs|") ? inOrder(() => fsCall(cmd, args)) : inner(cmd, args);
  const fsCall = async (cmd, args) => {
    if (cmd === "plugin:fs|read_text_file") {
      if (!b.asked) b.asked = performance.now();
      if (typeof args.maxBytes === "number") {
        const r = await fetch(url(args.path), { headers: { range: "bytes=0-" + (args.maxBytes - 1) } });
        const bytes = new Uint8Array(await r.arrayBuffer());
        let end = bytes.length;
        if (end === args.maxBytes) {
          let k = end - 1;
          while (k > 0 && (bytes[k] & 0xc0) === 0x80) k--;
          const lead = bytes[k], need = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
          if (end - k < need) end = k;
        }
        return new TextDecoder().decode(bytes.subarray(0, end));
      }
      const text = await (await fetch(url(args.path))).text();
      b.read = performance.now();
      return text;
    }
    if (cmd === "plugin:fs|stat") return { isFile: true, isDirectory: false, isSymlink: false, size: 1, mtimeMs: 1 };
    return inner(cmd, args);
  };
})();`;

// Serves the data files, with byte ranges, and passes every other request on
// to the bundle's server, so the page reads them from its own origin.
function dataServer(dir: string, names: string[], bundle: string): Promise<{ close(): void; origin: string }> {
  const server = createServer((req, res) => {
    const name = (req.url ?? "/").slice(1);
    if (!names.includes(name)) {
      const up = request(bundle + (req.url ?? "/"), { method: req.method, headers: req.headers }, (r) => {
        res.writeHead(r.statusCode ?? 502, r.headers);
        r.pipe(res);
      });
      up.on("error", () => res.writeHead(502).end());
      return void req.pipe(up);
    }
    const file = resolve(dir, name);
    const size = statSync(file).size;
    const range = /^bytes=(\d+)-(\d+)$/.exec(req.headers.range ?? "");
    if (range) {
      const start = Number(range[1]);
      const end = Math.min(size - 1, Number(range[2]));
      res.writeHead(206, {
        "content-range": `bytes ${start}-${end}/${size}`,
        "content-length": end - start + 1,
      });
      createReadStream(file, { start, end }).pipe(res);
    } else {
      res.writeHead(200, { "content-length": size });
      createReadStream(file).pipe(res);
    }
  });
  return new Promise((done) =>
    server.listen(0, "127.0.0.1", () => {
      const a = server.address();
      done({
        close: () => server.close(),
        origin: `http://127.0.0.1:${typeof a === "object" && a ? a.port : 0}`,
      });
    }),
  );
}

function startStress(n: number): ChildProcess[] {
  return Array.from({ length: n }, () => spawn("sh", ["-c", "while :; do :; done"], { stdio: "ignore" }));
}

async function frameTimes(page: Page, selector: string, frames: number): Promise<number[]> {
  return page.evaluate(
    ({ selector, frames }) =>
      new Promise<number[]>((done) => {
        const el = document.querySelector<HTMLElement>(selector)!;
        const times: number[] = [];
        let last = performance.now();
        let n = 0;
        const step = () => {
          const now = performance.now();
          if (n > 0) times.push(now - last);
          last = now;
          el.scrollTop += 900;
          if (++n > frames) done(times);
          else requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
    { selector, frames },
  );
}

const pct = (xs: number[], p: number) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] ?? NaN;
};
const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m]! : (s[m - 1]! + s[m]!) / 2;
};
const load = () => loadavg()[0]!;

async function heapMb(page: Page): Promise<number> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.collectGarbage");
  await cdp.send("Performance.enable");
  const { metrics } = (await cdp.send("Performance.getMetrics")) as {
    metrics: { name: string; value: number }[];
  };
  await cdp.detach();
  return (metrics.find((m) => m.name === "JSHeapUsedSize")?.value ?? NaN) / 1048576;
}

// The hottest functions while `run` goes on (--profile).
async function profiled<T>(page: Page, on: boolean, run: () => Promise<T>): Promise<T> {
  if (!on) return run();
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.start");
  const out = await run();
  const { profile } = (await cdp.send("Profiler.stop")) as {
    profile: {
      nodes: {
        callFrame: { functionName: string; url: string; lineNumber: number };
        hitCount?: number;
      }[];
    };
  };
  const self = new Map<string, number>();
  for (const n of profile.nodes) {
    const key = `${n.callFrame.functionName || "(anon)"} ${n.callFrame.url.split("/").pop()}:${n.callFrame.lineNumber}`;
    self.set(key, (self.get(key) ?? 0) + (n.hitCount ?? 0));
  }
  console.log(
    [...self]
      .sort((a, b) => b[1] - a[1])
      .slice(0, 25)
      .map(([k, v]) => `    ${v}\t${k}`)
      .join("\n"),
  );
  await cdp.detach();
  return out;
}

// Where the page's main thread spends a run (--profile): time by trace event.
async function traced<T>(page: Page, on: boolean, run: () => Promise<T>): Promise<T> {
  if (!on) return run();
  const browser = page.context().browser()!;
  await browser.startTracing(page, { categories: ["devtools.timeline", "disabled-by-default-devtools.timeline"] });
  const out = await run();
  const trace = JSON.parse((await browser.stopTracing()).toString("utf8")) as {
    traceEvents: { name: string; ph: string; dur?: number; tid: number; pid: number; args?: { name?: string } }[];
  };
  const main = trace.traceEvents.find((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain");
  const by = new Map<string, number>();
  for (const e of trace.traceEvents)
    if (main && e.pid === main.pid && e.tid === main.tid && e.ph === "X" && e.dur)
      by.set(e.name, (by.get(e.name) ?? 0) + e.dur / 1000);
  const layouts = trace.traceEvents.filter(
    (e) => main && e.pid === main.pid && e.tid === main.tid && e.name === "Layout" && e.ph === "X",
  ) as unknown as { args: { beginData?: { dirtyObjects?: number; totalObjects?: number } } }[];
  const objects = layouts.map((e) => e.args.beginData?.totalObjects ?? 0);
  const dirty = layouts.map((e) => e.args.beginData?.dirtyObjects ?? 0);
  console.log(`    ${layouts.length} layouts, median ${median(dirty)} of ${median(objects)} objects dirty`);
  console.log(
    [...by]
      .sort((a, b) => b[1] - a[1])
      .slice(0, 14)
      .map(([k, v]) => `    ${v.toFixed(0)} ms\t${k}`)
      .join("\n"),
  );
  return out;
}

interface Case {
  name: string;
  ready: string;
  scroller: string;
  // Scroll frames measured for this file.
  scroll: boolean;
}

interface Figures {
  firstRows: number;
  asked: number;
  read: number;
  baseline: number;
  lines: number;
  chars: number;
  shown: number;
  heap: number;
  scrollP95?: number;
  plainP95?: number;
  load: number;
}

async function measure(browser: Browser, origin: string, c: Case, profile: boolean): Promise<Figures> {
  const path = `/w/${c.name}`;
  const ctx = await browser.newContext({
    viewport: { width: 1280, height: 800 },
  });
  try {
    const page = await ctx.newPage();
    page.setDefaultTimeout(180_000);
    await page.addInitScript(
      fakeHostScript({
        read_workspace_tree: {
          entries: [{ name: c.name, path, isDirectory: false, mtimeMs: 1 }],
          toolDirs: [],
        },
        "plugin:fs|watch": 1,
        "plugin:fs|read_dir": [],
      }),
    );
    await page.addInitScript(FETCH_FS(origin, ready(c)));
    await page.goto(`${origin}/workspace?path=/w`);
    await page.locator(`[data-path="${path}"]`).waitFor();

    // Baseline: the same bytes read through the same fetch, lines counted.
    const base = await page.evaluate(async (url) => {
      const t0 = performance.now();
      const text = await (await fetch(url)).text();
      let lines = 0;
      for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) lines++;
      return { ms: performance.now() - t0, lines, chars: text.length };
    }, `${origin}/${c.name}`);
    const heapBefore = await heapMb(page);

    await profiled(page, profile && !c.scroll, async () => {
      await page.locator(`[data-path="${path}"]`).click();
      await page.locator(ready(c)).first().waitFor();
    });
    const t = await page.evaluate(() => {
      const b = (
        window as unknown as {
          __bench: { click: number; asked: number; read: number; first: number };
        }
      ).__bench;
      return {
        firstRows: b.first - b.click,
        asked: b.asked - b.click,
        read: b.read ? b.read - b.click : NaN,
      };
    });
    const shown = await page.locator(ready(c)).count();
    const heapAfter = await heapMb(page);
    const out: Figures = {
      ...t,
      baseline: base.ms,
      lines: base.lines,
      chars: base.chars,
      shown,
      heap: heapAfter - heapBefore,
      load: load(),
    };
    if (!c.scroll) return out;

    // Scrolling once the whole file is in.
    await page.waitForFunction(() => (window as unknown as { __bench: { read: number } }).__bench.read > 0);
    out.read = await page.evaluate(() => {
      const b = (window as unknown as { __bench: { click: number; read: number } }).__bench;
      return b.read - b.click;
    });
    await page.locator(`${c.scroller}:not([data-partial])`).waitFor();
    // LIRN_BENCH_CSS: a style sheet added before scrolling, to try a change.
    if (process.env.LIRN_BENCH_CSS) await page.addStyleTag({ content: process.env.LIRN_BENCH_CSS });
    const scroll = await profiled(page, profile, () => traced(page, profile, () => frameTimes(page, c.scroller, 120)));
    // Baseline: the file's first 4,000 lines as plain static rows of the
    // same height, painted but never re-rendered.
    await page.evaluate(async (url) => {
      const text = await (await fetch(url)).text();
      const el = document.createElement("div");
      el.style.cssText = "position:fixed;inset:0;overflow:auto;z-index:1000;background:white;font-size:14px";
      el.className = "bench-plain";
      const inner = document.createElement("div");
      for (const line of text.split("\n", 4000)) {
        const row = document.createElement("div");
        row.style.cssText =
          "height:36px;line-height:36px;white-space:nowrap;overflow:hidden;border-bottom:1px solid #eee";
        row.textContent = line.replaceAll(",", "   ");
        inner.appendChild(row);
      }
      el.appendChild(inner);
      document.body.appendChild(el);
    }, `${origin}/${c.name}`);
    const plain = await traced(page, profile, () => frameTimes(page, ".bench-plain", 120));
    return {
      ...out,
      scrollP95: pct(scroll, 95),
      plainP95: pct(plain, 95),
      load: Math.max(out.load, load()),
    };
  } finally {
    await ctx.close();
  }
}

const ready = (c: Case) => `.editor-area__content[data-active="true"] ${c.ready}`;

function report(c: Case, f: Figures, run: number): void {
  const scroll =
    f.scrollP95 === undefined
      ? ""
      : `; scroll p95 ${f.scrollP95.toFixed(1)} ms against plain rows ${f.plainP95!.toFixed(1)} ms (${(f.scrollP95 / f.plainP95!).toFixed(2)}×)`;
  console.log(
    `  run ${run} ${c.name}: first rows ${f.firstRows.toFixed(0)} ms (file asked for at ${f.asked.toFixed(0)} ms, whole file in at ${f.read.toFixed(0)} ms; reading and counting it ${f.baseline.toFixed(0)} ms), ${f.shown} drawn, heap +${f.heap.toFixed(0)} MB${scroll} (load ${f.load.toFixed(1)})`,
  );
}

async function main(): Promise<void> {
  const o = options(process.argv.slice(2));
  const outDir = resolve(web, "node_modules/.cache/lirn-bench/dist");
  const dataDir = resolve(web, "node_modules/.cache/lirn-bench/data");
  process.env.NODE_ENV = "production";
  // Unminified under --profile, so the profile names the functions.
  await build({
    root: web,
    mode: "production",
    logLevel: "silent",
    build: { outDir, emptyOutDir: true, minify: !o.profile },
  });
  mkdirSync(dataDir, { recursive: true });
  const files: Record<string, string> = {
    "big.csv": csv(o.csvMb * 1024 * 1024),
    "small.csv": csvLines(1000),
    "big.jsonl": jsonl(o.jsonlLines),
    "small.jsonl": jsonl(1000),
  };
  for (const [name, text] of Object.entries(files)) writeFileSync(resolve(dataDir, name), text);
  const only = process.env.LIRN_BENCH_ONLY?.split(",");
  const cases: Case[] = [
    {
      name: "big.csv",
      ready: '[role="gridcell"]',
      scroller: ".data-grid__body",
      scroll: true,
    },
    {
      name: "small.csv",
      ready: '[role="gridcell"]',
      scroller: ".data-grid__body",
      scroll: false,
    },
    {
      name: "big.jsonl",
      ready: ".data-log__record",
      scroller: ".data-log__body",
      scroll: true,
    },
    {
      name: "small.jsonl",
      ready: ".data-log__record",
      scroller: ".data-log__body",
      scroll: false,
    },
  ].filter((c) => !only || only.includes(c.name));
  const bundle = await serve(outDir);
  const data = await dataServer(dataDir, Object.keys(files), bundle.origin);
  const stress = startStress(o.stress);
  const stop = () => stress.forEach((p) => p.kill());
  process.on("SIGINT", () => (stop(), process.exit(130)));
  const browser = await launch();
  const all = new Map<string, Figures[]>();
  try {
    console.log(
      `${o.runs} runs${o.stress ? ` beside ${o.stress} busy loops` : ""}, ${cpus().length} cores, load at start ${load().toFixed(1)}`,
    );
    for (let run = 1; run <= o.runs; run++)
      for (const c of cases) {
        const f = await measure(browser, data.origin, c, o.profile && run === 1);
        report(c, f, run);
        all.set(c.name, [...(all.get(c.name) ?? []), f]);
      }
  } finally {
    await browser.close();
    stop();
    bundle.server.close();
    data.close();
  }
  console.log(`\nmedians of ${o.runs} runs${o.stress ? ` beside ${o.stress} busy loops` : ""}:`);
  console.log(
    "| file | chars | first rows ms | asked for ms | × reading and counting | scroll p95 ms | × plain rows p95 | load |",
  );
  console.log("| --- | --- | --- | --- | --- | --- | --- | --- |");
  for (const c of cases) {
    const fs = all.get(c.name)!;
    const m = (pick: (f: Figures) => number | undefined) =>
      median(fs.map(pick).filter((x): x is number => x !== undefined));
    const loads = fs.map((f) => f.load);
    const scroll = c.scroll
      ? `${m((f) => f.scrollP95).toFixed(1)} | ${m((f) => f.scrollP95! / f.plainP95!).toFixed(2)}×`
      : "- | -";
    console.log(
      `| ${c.name} | ${(fs[0]!.chars / 1e6).toFixed(2)} M | ${m((f) => f.firstRows).toFixed(0)} | ${m((f) => f.asked).toFixed(0)} | ${m((f) => f.firstRows / f.baseline).toFixed(2)}× | ${scroll} | ${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)} |`,
    );
  }
}

void main().catch((e) => {
  console.error(e);
  process.exit(1);
});
