// The note's headings for the outline, computed 400 ms after opening and
// after the last change; fenced code is skipped.
import type { EditorState, Text } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { create } from "zustand";
import { FenceTracker } from "../markdown/fences";
import { pieceIndexField } from "./pieces";

export interface OutlineHeading {
  level: number;
  text: string;
  index: number;
  line: number;
}

const HEADING = /^(#{1,6})\s+(.+?)(?:\s+#+)?$/;
const OUTLINE_DELAY_MS = 400;

function scanLines(
  lines: Iterable<string>,
  fences: FenceTracker,
  found: { level: number; text: string; line: number }[],
): void {
  let n = 0;
  for (const text of lines) {
    n++;
    if (fences.feed(text)) continue;
    if (text.trimStart()[0] !== "#") continue;
    const m = HEADING.exec(text.trim());
    if (m) found.push({ level: m[1]!.length, text: m[2]!, line: n });
  }
}

export function computeOutline(doc: Text): OutlineHeading[] {
  const found: { level: number; text: string; line: number }[] = [];
  scanLines(doc.iterLines(), new FenceTracker(), found);
  return found.map((h, index) => ({ ...h, index }));
}

// The same headings from the note's pieces: a piece not edited since the last
// outline, entered in the same fence state, keeps what it found then.
export function outlineOfState(state: EditorState): OutlineHeading[] {
  const doc = state.doc;
  const index = state.field(pieceIndexField, false);
  if (!index) return computeOutline(doc);
  const out: OutlineHeading[] = [];
  const fences = new FenceTracker();
  for (let i = 0; i < index.starts.length; i++) {
    const first = doc.lineAt(index.starts[i]!).number;
    const last = i + 1 < index.starts.length ? doc.lineAt(index.starts[i + 1]!).number - 1 : doc.lines;
    let piece = index.headings[i];
    if (!piece || piece.open !== fences.state) {
      const open = fences.state;
      const found: { level: number; text: string; line: number }[] = [];
      scanLines(doc.iterLines(first, last + 1), fences, found);
      piece = index.headings[i] = { open, end: fences.state, found };
    } else fences.resume(piece.end);
    for (const h of piece.found)
      out.push({ level: h.level, text: h.text, index: out.length, line: first + h.line - 1 });
  }
  return out;
}

// The headings of each open long note, by path, for the document inspector.
const useLongNoteOutline = create<{ byPath: Record<string, OutlineHeading[]> }>()(() => ({ byPath: {} }));

export function outlineListener(filePath: string) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const publish = (state: EditorState) =>
    useLongNoteOutline.setState((s) => ({ byPath: { ...s.byPath, [filePath]: outlineOfState(state) } }));
  // A whole-note scan: never on the way to the first drawn line or a key.
  const later = (view: EditorView) => {
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      publish(view.state);
    }, OUTLINE_DELAY_MS);
  };
  return {
    extension: EditorView.updateListener.of((u) => {
      if (u.docChanged) later(u.view);
    }),
    publish,
    later,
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
