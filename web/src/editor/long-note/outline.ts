// The note's headings for the outline, recomputed 400 ms after the last
// change; fenced code is skipped.
import type { Text } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { create } from "zustand";
import { FenceTracker } from "../markdown/fences";

export interface OutlineHeading {
  level: number;
  text: string;
  index: number;
  line: number;
}

const HEADING = /^(#{1,6})\s+(.+?)(?:\s+#+)?$/;
const OUTLINE_DELAY_MS = 400;

export function computeOutline(doc: Text): OutlineHeading[] {
  const out: OutlineHeading[] = [];
  const fences = new FenceTracker();
  let n = 0;
  for (const iter = doc.iterLines(); !iter.next().done; ) {
    n++;
    const text = iter.value;
    if (fences.feed(text)) continue;
    if (text.trimStart()[0] !== "#") continue;
    const m = HEADING.exec(text.trim());
    if (m) out.push({ level: m[1]!.length, text: m[2]!, index: out.length, line: n });
  }
  return out;
}

// The headings of each open long note, by path, for the document inspector.
export const useLongNoteOutline = create<{ byPath: Record<string, OutlineHeading[]> }>()(() => ({ byPath: {} }));

export function outlineListener(filePath: string) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const publish = (doc: Text) =>
    useLongNoteOutline.setState((s) => ({ byPath: { ...s.byPath, [filePath]: computeOutline(doc) } }));
  return {
    extension: EditorView.updateListener.of((u) => {
      if (!u.docChanged) return;
      if (timer) clearTimeout(timer);
      const view = u.view;
      timer = setTimeout(() => {
        timer = null;
        publish(view.state.doc);
      }, OUTLINE_DELAY_MS);
    }),
    publish,
    dispose() {
      if (timer) clearTimeout(timer);
      useLongNoteOutline.setState((s) => {
        const byPath = { ...s.byPath };
        delete byPath[filePath];
        return { byPath };
      });
    },
  };
}
