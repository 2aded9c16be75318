import { TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { setInsertionMark } from "./insertionMarker";
import { normalizeLink } from "../../documents/linkTargets";

// What the link editor and wikilink picker act through, so they never reach
// into the view themselves.
export interface PopupTarget {
  readonly view: EditorView;
  restoreSelection(from: number, to: number): void;
  applyLink(from: number, to: number, href: string, label: string): void;
  removeLink(from: number, to: number): void;
  insertWikilink(from: number, to: number, name: string): void;
  focus(): void;
  setInsertionMark(pos: number | null): void;
}

const NOTE_EXTENSION = /\.(?:md|markdown|mdown|mkd|txt)$/i;

export function wikilinkText(name: string): string {
  return `[[${name.replace(NOTE_EXTENSION, "")}]]`;
}

const clampPos = (view: EditorView, pos: number) => Math.max(0, Math.min(pos, view.state.doc.content.size));

export function popupTargetFor(view: EditorView): PopupTarget {
  return {
    view,
    restoreSelection(from, to) {
      const sel = TextSelection.create(view.state.doc, clampPos(view, from), clampPos(view, to));
      view.dispatch(view.state.tr.setSelection(sel));
    },
    applyLink(from, to, href, label) {
      const linkType = view.state.schema.marks.link;
      if (!linkType) return;
      const mark = linkType.create({ href: normalizeLink(href) ?? "" });
      const a = clampPos(view, from);
      const b = clampPos(view, to);
      const text = label || href;
      const tr = view.state.tr;
      const current = view.state.doc.textBetween(a, b, "", "");
      if (current === text && a < b) tr.removeMark(a, b, linkType).addMark(a, b, mark);
      else {
        const marks = view.state.doc
          .resolve(a)
          .marks()
          .filter((m) => m.type !== linkType);
        tr.replaceWith(a, b, view.state.schema.text(text, [...marks, mark]));
      }
      tr.setSelection(TextSelection.create(tr.doc, a + text.length));
      view.dispatch(tr.setMeta("lirn-user-edit", true));
    },
    removeLink(from, to) {
      const linkType = view.state.schema.marks.link;
      if (linkType) view.dispatch(view.state.tr.removeMark(clampPos(view, from), clampPos(view, to), linkType));
    },
    insertWikilink(from, to, name) {
      const text = wikilinkText(name);
      const a = clampPos(view, from);
      const tr = view.state.tr.insertText(text, a, clampPos(view, to));
      tr.setSelection(TextSelection.create(tr.doc, a + text.length));
      view.dispatch(tr);
    },
    focus() {
      view.focus();
    },
    setInsertionMark(pos) {
      setInsertionMark(view, pos);
    },
  };
}
