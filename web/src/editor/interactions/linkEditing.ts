import { Plugin, PluginKey, type EditorState } from "@milkdown/kit/prose/state";
import { Decoration, DecorationSet, type EditorView } from "@milkdown/kit/prose/view";
import type { Mark } from "@milkdown/kit/prose/model";
import { looksLikeLink, normalizeLink } from "../../documents/linkTargets";
import { useLinkEditorStore, type LinkEditorState } from "./popupStores";

type Range = { from: number; to: number } | null;
export const linkEditingKey = new PluginKey<Range>("lirn-link-editing-decoration");

// Keeps the range the link editor works on visible while focus is in the popup.
export function linkEditingPlugin(): Plugin<Range> {
  return new Plugin<Range>({
    key: linkEditingKey,
    state: {
      init: () => null,
      apply(tr, value) {
        const meta = tr.getMeta(linkEditingKey) as { range: Range } | undefined;
        if (meta) return meta.range;
        if (!value || !tr.docChanged) return value;
        const from = tr.mapping.map(value.from, 1);
        const to = tr.mapping.map(value.to, -1);
        return from < to ? { from, to } : null;
      },
    },
    view(editorView) {
      let shown = false;
      const sync = (s: LinkEditorState) => {
        const mine = s.open && s.target?.view === editorView;
        if (mine) setLinkEditingRange(editorView, s.from < s.to ? { from: s.from, to: s.to } : null);
        else if (shown) setLinkEditingRange(editorView, null);
        shown = mine;
      };
      const unsubscribe = useLinkEditorStore.subscribe(sync);
      return { destroy: unsubscribe };
    },
    props: {
      decorations(state) {
        const r = linkEditingKey.getState(state);
        if (!r || r.to > state.doc.content.size) return null;
        return DecorationSet.create(state.doc, [
          Decoration.inline(r.from, r.to, { class: "lirn-link-editing-selection" }),
        ]);
      },
    },
  });
}

function setLinkEditingRange(view: EditorView, range: Range): void {
  view.dispatch(view.state.tr.setMeta(linkEditingKey, { range }).setMeta("addToHistory", false));
}

export function looksLikeUrl(text: string): boolean {
  return looksLikeLink(text);
}

// A host name typed without a scheme gets https://.
export function normaliseHref(href: string): string {
  return normalizeLink(href) ?? "";
}

// What the link editor opens with for a selection: the first link's href
// inside it, else the text itself when it reads as a URL.
export function linkEditorSeed(
  state: EditorState,
  from: number,
  to: number,
): { href: string; label: string; existing: boolean } {
  const linkType = state.schema.marks.link;
  let href: string | null = null;
  if (linkType) {
    state.doc.nodesBetween(from, to, (node) => {
      if (href != null) return false;
      const m = node.isText ? linkType.isInSet(node.marks) : undefined;
      if (m) href = String(m.attrs.href ?? "");
      return true;
    });
  }
  const label = state.doc.textBetween(from, to, "", "");
  if (href != null) return { href, label, existing: true };
  return { href: looksLikeUrl(label.trim()) ? label.trim() : "", label, existing: false };
}

// The run of adjacent text around `pos` carrying one link mark, preferring
// the mark whose href is `preferHref`.
export function linkRangeAt(
  state: EditorState,
  pos: number,
  preferHref?: string,
): { from: number; to: number; mark: Mark } | null {
  const linkType = state.schema.marks.link;
  if (!linkType) return null;
  const $pos = state.doc.resolve(pos);
  const parent = $pos.parent;
  const start = $pos.start();
  const candidates: Mark[] = [];
  const after = $pos.nodeAfter;
  const before = $pos.nodeBefore;
  for (const n of [after, before]) {
    if (!n) continue;
    for (const m of n.marks) if (m.type === linkType && !candidates.some((c) => c.eq(m))) candidates.push(m);
  }
  if (candidates.length === 0) return null;
  const mark = candidates.find((m) => m.attrs.href === preferHref) ?? candidates[0]!;
  const index = after && mark.isInSet(after.marks) ? $pos.index() : $pos.index() - 1;
  let from = start;
  for (let i = 0; i < index; i++) from += parent.child(i).nodeSize;
  let to = from + parent.child(index).nodeSize;
  for (let i = index - 1; i >= 0 && mark.isInSet(parent.child(i).marks); i--) from -= parent.child(i).nodeSize;
  for (let i = index + 1; i < parent.childCount && mark.isInSet(parent.child(i).marks); i++)
    to += parent.child(i).nodeSize;
  return { from, to, mark };
}
