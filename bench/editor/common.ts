// What both engines' runs of the editor benchmark share: the generated
// notes, the in-page latency probe, the run settings and the summary of
// several runs as medians.
import { loadavg } from "node:os";

// Keys typed at each place (LIRN_BENCH_KEYS): enough for a p95 to mean something.
export const KEYS = Number(process.env.LIRN_BENCH_KEYS ?? 200);
// Where in the note the keys go (LIRN_BENCH_PLACES, for example "start,end"):
// the first paragraph on screen at the top, the one nearest the middle of
// the pane scrolled halfway, the last one with the pane at the bottom.
export type Place = "start" | "middle" | "end";
export const PLACES = (process.env.LIRN_BENCH_PLACES ?? "start,middle,end")
  .split(",")
  .filter((p): p is Place => p === "start" || p === "middle" || p === "end");
// LIRN_BENCH_KEY_DELAY above the save delay makes every key a pause that saves.
export const KEY_DELAY_MS = Number(process.env.LIRN_BENCH_KEY_DELAY ?? 40);

// The note sizes in KB (LIRN_BENCH_SIZES, for example "10,100,1000").
export const SIZES_KB = (process.env.LIRN_BENCH_SIZES ?? "10,100,1000")
  .split(",")
  .map(Number);
export const RUNS = Math.max(1, Number(process.env.LIRN_BENCH_RUNS ?? 3));
// Which editor a note opens in: "default" (what the program picks, a 1 MB note
// the long note), "rich" (the rich editor kept whatever the size) or "both"
// (the rich editor added where the default picks the long note).
export const EDITOR = (process.env.LIRN_BENCH_EDITOR ?? "both") as
  "default" | "rich" | "both";
// A block threshold no note reaches keeps every note in the rich editor.
export const KEEP_RICH_STORAGE: Record<string, string> = {
  "lirn.longNoteBlocks": "1000000000",
};
export const KEEP_RICH = Object.entries(KEEP_RICH_STORAGE)
  .map(
    ([k, v]) =>
      `localStorage.setItem(${JSON.stringify(k)}, ${JSON.stringify(v)});`,
  )
  .join("");
// Builds measured in turn (name=path,name=path), their order alternating
// run by run; one unnamed build when the variable is empty.
export function buildsFrom(
  list: string | undefined,
  fallback: string,
): { name: string; path: string }[] {
  if (!list) return [{ name: "", path: fallback }];
  return list.split(",").map((entry) => {
    const eq = entry.indexOf("=");
    return eq < 0
      ? { name: "", path: entry }
      : { name: entry.slice(0, eq), path: entry.slice(eq + 1) };
  });
}
export const inTurn = <T>(list: T[], run: number): T[] =>
  run % 2 === 1 ? list : [...list].reverse();
export const sizeLabel = (kb: number): string =>
  kb >= 1000 ? `${kb / 1000} MB` : `${kb} KB`;
// The bare row a row is compared with: "10 KB, rich kept [after]" to "bare, 10 KB".
// A row's label: "10 KB, rich kept @middle [after]".
export const placed = (label: string, place: Place): string =>
  `${label} @${place}`;
export const bareOf = (label: string): string | null =>
  label.startsWith("bare")
    ? null
    : `bare, ${label.split(/,| \[| @/)[0]}${/ @\w+/.exec(label)?.[0] ?? ""}`;

// Below this size a note never opens in the long note.
const NEVER_LONG_CHARS = 400_000;

export function modesFor(size: number): ("default" | "rich")[] {
  if (EDITOR === "default") return ["default"];
  if (EDITOR === "rich") return ["rich"];
  return size >= NEVER_LONG_CHARS ? ["default", "rich"] : ["default"];
}

export { note } from "../../web/src/editor/test/benchNote";

// Key to painted frame for each key press, timed from the key event's own
// time: keys that come in while the page is busy wait in its queue, and
// that wait is part of what the typist feels. WebKitGTK's event times can
// run up to 0.1 s ahead of the page's clock, differently from run to run:
// the shift is taken out as the smallest gap from a key's time to its
// dispatch (the run's first key meets an idle page).
// window.__keyTimes.length counts the keys painted; window.__latencies()
// gives their latencies.
export const LATENCY_PROBE = `(() => {
  window.__keyTimes = [];
  document.addEventListener("keydown", (e) => {
    const k = { at: e.timeStamp, seen: performance.now(), painted: 0 };
    requestAnimationFrame(() => setTimeout(() => { k.painted = performance.now(); window.__keyTimes.push(k); }, 0));
  }, true);
  window.__latencies = () => {
    const keys = window.__keyTimes;
    const shift = Math.min(...keys.map((k) => k.seen - k.at));
    return keys.map((k) => k.painted - k.at - shift);
  };
})();`;

// In the page, from the next click (the file's row): when the loading
// marker goes (not when a poll next sees it), and the longest gap between
// timer ticks until 2 s after that, a stall the user would feel. Sets
// window.__bench.done at the end; a note that never showed the marker
// needs its complete time set from outside.
export const OPEN_PROBE = `(() => {
  const b = (window.__bench = { t0: 0, stall: 0, done: false });
  let last = 0;
  let seen = false;
  const tick = setInterval(() => {
    const now = performance.now();
    if (last) b.stall = Math.max(b.stall, now - last);
    last = now;
    if (b.complete !== undefined && now - b.t0 - b.complete > 2000) {
      clearInterval(tick);
      b.done = true;
    }
  }, 10);
  document.addEventListener("click", () => ((b.t0 = performance.now()), (last = b.t0)), { capture: true, once: true });
  new MutationObserver(() => {
    const marked = !!document.querySelector("[data-hydrated-fraction]");
    if (marked) seen = true;
    else if (seen && b.complete === undefined) b.complete = performance.now() - b.t0;
  }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ["data-hydrated-fraction"], childList: true });
})();`;

// Defines window.__placeCaret(selector, place): scrolls the pane holding the
// first element `selector` matches to the place and resolves with the point
// to click at, the start of the element there (the first on screen, the one
// nearest the pane's middle, or the last on screen) once the editor has
// drawn what the scroll shows.
export const PLACE_PROBE = `(() => {
  window.__placeCaret = async (selector, place) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    let box = document.querySelector(selector)?.parentElement;
    while (box && !(box.scrollHeight > box.clientHeight + 1 && /auto|scroll/.test(getComputedStyle(box).overflowY)))
      box = box.parentElement;
    box ??= document.scrollingElement;
    box.scrollTop = place === "start" ? 0 : place === "end" ? box.scrollHeight : (box.scrollHeight - box.clientHeight) / 2;
    for (let i = 0; i < 4; i++) await frame();
    const view = box === document.scrollingElement ? { top: 0, bottom: innerHeight } : box.getBoundingClientRect();
    const seen = [];
    for (const el of document.querySelectorAll(selector)) {
      const r = el.getBoundingClientRect();
      if (r.height > 0 && r.bottom > view.top + 4 && r.top < view.bottom - 8) seen.push(r);
    }
    if (!seen.length) throw new Error("nothing to click at the " + place);
    const middle = (view.top + view.bottom) / 2;
    const r = place === "start" ? seen[0] : place === "end" ? seen[seen.length - 1]
      : seen.reduce((a, b) => (Math.abs(b.top - middle) < Math.abs(a.top - middle) ? b : a));
    return { x: r.left + 2, y: Math.max(r.top, view.top) + 4 };
  };
})();`;

// The text typed: words of nine letters.
export const typedKeys = (): string[] =>
  Array.from({ length: KEYS }, (_, i) => (i % 10 === 9 ? " " : "x"));

export const pct = (xs: number[], p: number): number => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] ?? NaN;
};
const median = (xs: number[]) => pct(xs, 50);

export const load = (): string =>
  loadavg()
    .map((l) => l.toFixed(1))
    .join(" ");

export interface Sample {
  // The editor that showed: "rich", "long note" or "bare".
  editor: string;
  open: number;
  complete?: number;
  // The longest the page's thread was held from the click to 2 s after complete.
  stall?: number;
  p50: number;
  p95: number;
}

// Samples by row label, in the order first seen, with each run's load.
export class Runs {
  private rows = new Map<string, Sample[]>();
  private loads: number[] = [];

  add(label: string, s: Sample): void {
    const row = this.rows.get(label) ?? [];
    row.push(s);
    this.rows.set(label, row);
    const text = `${label}: ${s.editor}, open ${s.open.toFixed(0)} ms${s.complete === undefined ? "" : `, complete ${s.complete.toFixed(0)} ms`}${s.stall === undefined ? "" : `, longest stall ${s.stall.toFixed(0)} ms`}, typing p50 ${s.p50.toFixed(1)} ms, p95 ${s.p95.toFixed(1)} ms`;
    console.log(`  ${text} (load ${load()})`);
  }

  runDone(): void {
    this.loads.push(loadavg()[0]!);
  }

  // Medians (min-max) of each row, the typing p50 also as the median of the
  // per-run ratios to the row named by `baseOf`.
  print(engine: string, baseOf: (label: string) => string | null): void {
    const range = (xs: number[], digits: number) =>
      `${median(xs).toFixed(digits)} (${Math.min(...xs).toFixed(digits)}-${Math.max(...xs).toFixed(digits)})`;
    console.log(
      `\n${engine}, ${this.loads.length} runs, medians (min-max); load average at each run's end: ${this.loads.map((l) => l.toFixed(1)).join(", ")}`,
    );
    console.log(
      "| note | editor | open ms | complete ms | longest stall ms | typing p50 ms | × baseline p50 | typing p95 ms |",
    );
    console.log("| --- | --- | --- | --- | --- | --- | --- | --- |");
    for (const [label, xs] of this.rows) {
      const base = baseOf(label);
      const baseRow = base ? this.rows.get(base) : undefined;
      const ratios = baseRow
        ? xs
            .map((s, i) => s.p50 / (baseRow[i]?.p50 ?? NaN))
            .filter(Number.isFinite)
        : [];
      const completes = xs
        .map((s) => s.complete)
        .filter((c): c is number => c !== undefined);
      const stalls = xs
        .map((s) => s.stall)
        .filter((c): c is number => c !== undefined);
      console.log(
        `| ${label} | ${xs[0]!.editor} | ${range(
          xs.map((s) => s.open),
          0,
        )} | ${completes.length ? range(completes, 0) : ""} | ${stalls.length ? range(stalls, 0) : ""} | ${range(
          xs.map((s) => s.p50),
          1,
        )} | ${ratios.length ? `${range(ratios, 2)} of ${base}` : ""} | ${range(
          xs.map((s) => s.p95),
          1,
        )} |`,
      );
    }
  }
}
