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
      let last = 0;
      const watch = (t: number) => {
        if (destroyed || !view.hasFocus()) {
          frame = 0;
          return;
        }
        if (last && t - last > LONG_TASK_MS) noteTypingLongTask(t - last);
        last = t;
        frame = raf!(watch);
      };
      const onFocus = () => {
        if (!raf || frame) return;
        last = 0;
        frame = raf(watch);
      };
      view.dom.addEventListener("focus", onFocus);
      return {
        update(v, prev) {
          if (!raf || v.state.doc === prev.doc) return;
          const at = performance.now();
          const long = v.state.doc.content.size >= LONG_DOC;
          raf(() => recordEditLatency(long ? "long" : "short", performance.now() - at));
        },
        destroy() {
          destroyed = true;
          view.dom.removeEventListener("focus", onFocus);
        },
      };
    },
  });
}
