// Records when an editor was drawn (the launch coordinator waits for it) and
// how typing feels: time from a change to the next frame, and the changes
// that waited over 67 ms for it.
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
    view() {
      const mounted = performance.now();
      const started = startTimes.get(filePath);
      startTimes.delete(filePath);
      // Reported at once: a hidden window runs no animation frames.
      launchHooks.editorDrawn(filePath);
      let destroyed = false;
      const raf = typeof requestAnimationFrame === "function" ? requestAnimationFrame : null;
      raf?.(() =>
        recordOpen({
          path: filePath,
          mountMs: started !== undefined ? mounted - started : null,
          paintMs: performance.now() - mounted,
        }),
      );
      // Edits waiting for their frame, timed there; one frame asked for
      // however many edits come before it. No frame loop runs while the
      // editor merely has focus: a page that asks for every frame keeps the
      // engine a frame behind on each key. A typing long task is an edit whose
      // frame came more than LONG_TASK_MS after it.
      let edits: { at: number; long: boolean }[] = [];
      let editFrame = 0;
      const timeEdits = () => {
        const now = performance.now();
        const first = edits[0];
        if (first && now - first.at > LONG_TASK_MS) noteTypingLongTask(now - first.at);
        for (const e of edits) recordEditLatency(e.long ? "long" : "short", now - e.at);
        edits = [];
      };
      return {
        update(v, prev) {
          if (!raf || v.state.doc === prev.doc) return;
          edits.push({ at: performance.now(), long: v.state.doc.content.size >= LONG_DOC });
          if (editFrame) return;
          editFrame = raf(() => {
            editFrame = 0;
            if (!destroyed) timeEdits();
          });
        },
        destroy() {
          destroyed = true;
          if (editFrame) cancelAnimationFrame(editFrame);
        },
      };
    },
  });
}
