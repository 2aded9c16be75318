// Text typed right after a link is outside it: it keeps only the marks that
// also run before the link, not those that lie inside the link's text
// (`**a [*b*](u)**` typed at its end gives bold text, not bold italic).
import type { Mark, Node, Slice } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type EditorState, type Transaction } from "@milkdown/kit/prose/state";
import { ReplaceStep } from "@milkdown/kit/prose/transform";
import { $prose } from "@milkdown/kit/utils";

const isLink = (m: Mark) => m.type.name === "link";

// The marks of text typed at `pos`, which ends a link; null when `pos` ends no link.
function marksAfterLink(doc: Node, pos: number): readonly Mark[] | null {
  const $pos = doc.resolve(pos);
  const before = $pos.nodeBefore;
  const link = before?.marks.find(isLink);
  if (!before || !link) return null;
  if ($pos.nodeAfter && link.isInSet($pos.nodeAfter.marks)) return null;
  const parent = $pos.parent;
  let i = $pos.index() - 1;
  while (i > 0 && link.isInSet(parent.child(i - 1).marks)) i--;
  const outside = i > 0 ? parent.child(i - 1).marks : [];
  return before.marks.filter((m) => m !== link && m.isInSet(outside));
}

// A one-step insertion of text typed with the marks the caret had.
function fix(tr: Transaction, old: EditorState, state: EditorState): Transaction | null {
  if (tr.steps.length !== 1 || old.storedMarks) return null;
  const step = tr.steps[0];
  if (!(step instanceof ReplaceStep)) return null;
  const { from, to, slice } = step as unknown as { from: number; to: number; slice: Slice };
  const text = slice.content.firstChild;
  if (from !== to || slice.content.childCount !== 1 || !text?.isText) return null;
  const allowed = marksAfterLink(old.doc, from);
  if (!allowed) return null;
  const extra = text.marks.filter((m) => !m.isInSet(allowed));
  if (extra.length === 0) return null;
  const out = state.tr;
  for (const m of extra) out.removeMark(from, from + text.nodeSize, m);
  return out;
}

export const linkEndTyping = $prose(
  () =>
    new Plugin({
      key: new PluginKey("lirnLinkEndTyping"),
      appendTransaction(trs, oldState, state) {
        if (trs.length !== 1 || !trs[0]!.docChanged) return null;
        return fix(trs[0]!, oldState, state);
      },
    }),
);
