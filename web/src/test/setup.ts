import { cleanup, configure } from "@testing-library/react";
import { afterAll, afterEach } from "vitest";

// jsdom has no layout, and the editors measure text from animation frames that can land after a
// test: give ranges and nodes empty boxes instead of a missing function.
if (typeof Range !== "undefined") {
  const emptyRect = () =>
    ({ x: 0, y: 0, left: 0, top: 0, right: 0, bottom: 0, width: 0, height: 0, toJSON: () => ({}) }) as DOMRect;
  const emptyRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
  for (const proto of [Range.prototype, Element.prototype, Text.prototype as unknown as Element]) {
    const p = proto as unknown as Record<string, unknown>;
    if (typeof p.getClientRects !== "function") p.getClientRects = emptyRects;
    if (typeof p.getBoundingClientRect !== "function") p.getBoundingClientRect = emptyRect;
  }
}

// jsdom has no CSS namespace; the pages quote paths in selectors with its escape.
if (typeof window !== "undefined" && typeof globalThis.CSS?.escape !== "function") {
  const escape = (value: string) => value.replace(/[^\w-]/g, (c) => `\\${c}`);
  Object.defineProperty(globalThis, "CSS", { value: { ...globalThis.CSS, escape }, configurable: true });
}

// findBy and waitFor give up after 1 s by default, which a busy machine can outlast
// before the first render lands.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  if (typeof window === "undefined") return;
  cleanup();
  delete window.__LIRN__;
  localStorage.clear();
});

// Milkdown arms a time-out for each of its start-up timers and leaves it armed once the editor is
// up; one that fires after a file's last test finds jsdom's globals gone and fails the run with
// an error of no test. A file's end clears those still armed.
const milkdownTimeouts = new Set<ReturnType<typeof setTimeout>>();
const realSetTimeout = globalThis.setTimeout;
const arm = realSetTimeout as unknown as (...args: unknown[]) => ReturnType<typeof setTimeout>;
globalThis.setTimeout = Object.assign((handler: TimerHandler, ms?: number, ...args: unknown[]) => {
  const id = arm(handler, ms, ...args);
  if ((ms ?? 0) >= 1000 && new Error().stack?.includes("@milkdown/ctx")) milkdownTimeouts.add(id);
  return id;
}, realSetTimeout) as typeof setTimeout;

afterAll(() => {
  for (const id of milkdownTimeouts) clearTimeout(id);
  milkdownTimeouts.clear();
});
