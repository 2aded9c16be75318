// Records when an editor was drawn (the launch coordinator waits for it) and
// how typing feels: frame gaps over 67 ms while focused, time from a change
// to the next frame.
import { Plugin, PluginKey } from "@milkdown/kit/prose/state";
import { launchHooks } from "../shared/hooks";
import { noteTypingLongTask, recordEditLatency, recordOpen } from "../shared/perf";

const LONG_TASK_MS = 17 + 50;
const LONG_DOC = 80_000;
const startTimes = new Map<string, number>();

export function noteEditorStart(path: string): void {
  startTimes.set(path, performance.now());
}

export function createPerfProbe(filePath: string): Plugin {
  return new Plugin({
    key: new PluginKey("lirn-perf-probe"),
    view(view) {
      const mounted = performance.now();
      const started = startTimes.get(filePath);
      startTimes.delete(filePath);
      // Reported at once: a hidden window runs no animation frames.
      launchHooks.editorDrawn(filePath);
      let frame = 0;
      let destroyed = false;
      const raf = typeof requestAnimationFrame === "function" ? requestAnimationFrame : null;
      raf?.(() =>
        recordOpen({
          path: filePath,
          mountMs: started !== undefined ? mounted - started : null,
          paintMs: performance.now() - mounted,
        }),
      );
      // Edits waiting for their frame: timed by the frame watch when it runs,
      // so a key costs no frame callback of its own.
      let edits: { at: number; long: boolean }[] = [];
      let editFrame = 0;
      const timeEdits = () => {
        const now = performance.now();
        for (const e of edits) recordEditLatency(e.long ? "long" : "short", now - e.at);
        edits = [];
      };
      // Followed by its events: asking the view on every frame costs more
      // than the watch itself.
      let focused = false;
      let last = 0;
      const watch = (t: number) => {
        if (!destroyed) timeEdits();
        if (destroyed || !focused) {
          frame = 0;
          return;
        }
        if (last && t - last > LONG_TASK_MS) noteTypingLongTask(t - last);
        last = t;
        frame = raf!(watch);
      };
      const onFocus = () => {
        focused = true;
        if (!raf || frame) return;
        last = 0;
        frame = raf(watch);
      };
      const onBlur = () => {
        focused = false;
      };
      view.dom.addEventListener("focus", onFocus);
      view.dom.addEventListener("blur", onBlur);
      return {
        update(v, prev) {
          if (!raf || v.state.doc === prev.doc) return;
          edits.push({ at: performance.now(), long: v.state.doc.content.size >= LONG_DOC });
          if (frame || editFrame) return;
          editFrame = raf(() => {
            editFrame = 0;
            if (!destroyed) timeEdits();
          });
        },
        destroy() {
          destroyed = true;
          if (editFrame) cancelAnimationFrame(editFrame);
          view.dom.removeEventListener("focus", onFocus);
          view.dom.removeEventListener("blur", onBlur);
        },
      };
    },
  });
}
