// Transaction filters that keep the Markdown meaning after edits.
import { EditorState, type ChangeSpec, type Transaction, type TransactionSpec } from "@codemirror/state";
import { isBlank, listItemShape, quoteDepth, quotePrefix } from "../lineShape";
import { blockAt, treeOf } from "../syntax";
import { renumberAt } from "./lists";

const FENCE = /^((?:[ \t]*>[ \t]?)*)[ \t]{0,3}(`{3,}|~{3,})/;

function isDelete(tr: Transaction): boolean {
  return tr.isUserEvent("delete");
}

function isEdit(tr: Transaction): boolean {
  return tr.docChanged && (tr.isUserEvent("input") || tr.isUserEvent("delete"));
}

/** Line numbers in the new document touched by the transaction's changes. */
function touchedLines(tr: Transaction): number[] {
  const out = new Set<number>();
  tr.changes.iterChangedRanges((_fa, _ta, fromB, toB) => {
    const a = tr.state.doc.lineAt(fromB).number;
    const b = tr.state.doc.lineAt(toB).number;
    for (let i = a; i <= Math.min(b + 1, tr.state.doc.lines); i++) out.add(i);
  });
  return [...out].sort((x, y) => x - y);
}

/** Where `pos` of the new document stood before the transaction. */
const before = (tr: Transaction, pos: number) => tr.changes.invertedDesc.mapPos(pos, 1);

/** An ordered item numbered other than 1 pulled up under a non-list line stays its own list. */
function orderedJoin(tr: Transaction): TransactionSpec | null {
  const doc = tr.state.doc;
  for (const n of touchedLines(tr)) {
    if (n < 2) continue;
    const line = doc.line(n);
    const shape = listItemShape(line.text);
    if (!shape || shape.number === null || shape.number === 1) continue;
    const above = doc.line(n - 1);
    if (isBlank(above.text.slice(quotePrefix(above.text).length)) || listItemShape(above.text)) continue;
    if (quoteDepth(above.text) !== quoteDepth(line.text)) continue;
    if (blockAt(tr.state, above.to).chain.some((c) => c.name === "ListItem")) continue;
    // Only a line the edit pulled up: one that was a list item before it.
    const markAt = line.from + line.text.length - line.text.trimStart().length;
    if (!blockAt(tr.startState, before(tr, markAt)).chain.some((c) => c.name === "ListItem")) continue;
    const q = quotePrefix(line.text);
    const insert = "\n" + q.trimEnd();
    const mid = tr.state.update({ changes: { from: line.from, insert: insert.slice(1) + "\n" } }).state;
    const renumber = mid.changes(renumberAt(mid, mid.doc.line(n + 1).from, 1));
    const first = tr.state.changes({ from: line.from, insert: insert.slice(1) + "\n" });
    return { changes: first.compose(renumber), sequential: true };
  }
  return null;
}

const SETEXT = /^((?:[ \t]*>[ \t]?)*[ ]{0,3})(=+|-+)[ \t]*$/;

/** A delete that leaves a Setext underline under a paragraph escapes it. */
function setextEscape(tr: Transaction): TransactionSpec | null {
  const doc = tr.state.doc;
  for (const n of touchedLines(tr)) {
    if (n < 2) continue;
    const line = doc.line(n);
    const m = SETEXT.exec(line.text);
    if (!m) continue;
    const leaf = blockAt(tr.state, line.from).leaf;
    if (!leaf || !leaf.name.startsWith("Setext")) continue;
    // An underline that was one before the delete stays as the user wrote it.
    if (blockAt(tr.startState, before(tr, line.to)).leaf?.name === leaf.name) continue;
    return { changes: { from: line.from + (m[1] ?? "").length, insert: "\\" }, sequential: true };
  }
  return null;
}

/** Deleting one half of an escape deletes the whole escape. */
function wholeEscape(tr: Transaction): TransactionSpec | null {
  let spec: TransactionSpec | null = null;
  let count = 0;
  const old = tr.startState.doc;
  tr.changes.iterChanges((fromA, toA, _fb, _tb, inserted) => {
    count++;
    if (inserted.length || toA - fromA !== 1) return;
    const ch = old.sliceString(fromA, toA);
    const before = old.sliceString(Math.max(0, fromA - 1), fromA);
    const beforeBefore = old.sliceString(Math.max(0, fromA - 2), Math.max(0, fromA - 1));
    const after = old.sliceString(toA, toA + 1);
    if (before === "\\" && beforeBefore !== "\\" && /[!-/:-@[-`{-~]/.test(ch)) {
      const at = tr.changes.mapPos(fromA, -1);
      spec = { changes: { from: at - 1, to: at }, sequential: true };
    } else if (ch === "\\" && before !== "\\" && /[!-/:-@[-`{-~]/.test(after)) {
      const at = tr.changes.mapPos(toA, 1);
      spec = { changes: { from: at, to: at + 1 }, sequential: true };
    }
  });
  return count === 1 ? spec : null;
}

/** Deleting across fence lines keeps every code block closed. */
function fenceProtection(tr: Transaction): TransactionSpec | null {
  const start = tr.startState;
  const extra: ChangeSpec[] = [];
  tr.changes.iterChanges((fromA, toA) => {
    if (fromA === toA) return;
    treeOf(start, fromA, toA).iterate({
      from: fromA,
      to: toA,
      enter(node) {
        if (node.name !== "FencedCode")
          return (
            node.type.isTop ||
            node.name === "" ||
            node.name === "Document" ||
            node.name === "Blockquote" ||
            node.name.endsWith("List") ||
            node.name === "ListItem"
          );
        const open = start.doc.lineAt(node.from);
        const close = start.doc.lineAt(node.to);
        if (open.number === close.number) return false;
        const fence = FENCE.exec(open.text);
        const closing = FENCE.exec(close.text);
        if (!fence || !closing) return false;
        const openGone = fromA <= open.from + (fence[1] ?? "").length && toA >= open.from + fence[0].length;
        const closeGone = fromA <= close.from + (closing[1] ?? "").length && toA >= close.to;
        if (closeGone && !openGone) {
          // Put the swallowed closing fence back after the deletion.
          const at = tr.changes.mapPos(toA, 1);
          const q = quotePrefix(close.text);
          // A deletion that ran past the fence line (its hidden blank lines go with it) keeps the text after on its own line.
          const tail = start.sliceDoc(close.to, Math.max(close.to, toA));
          const breaks =
            at < tr.state.doc.length && tr.state.sliceDoc(at, at + 1) !== "\n"
              ? /^[\s>]*$/.test(tail)
                ? (tail.match(/\n/g)?.length ?? 0)
                : 1
              : 0;
          const after = breaks ? "\n".concat(q.trimEnd()).repeat(breaks - 1) + "\n" + q : "";
          extra.push({ from: at, insert: "\n" + q + (closing[2] ?? "```") + after });
        } else if (openGone && !closeGone) {
          const from = tr.changes.mapPos(close.from, 1);
          const lineStart = from > 0 ? from - 1 : from;
          extra.push({ from: lineStart, to: tr.changes.mapPos(close.to, 1) });
        }
        return false;
      },
    });
  });
  if (!extra.length) return null;
  return { changes: tr.state.changes(extra), sequential: true };
}

/** Text typed on a lone blank line between blocks gets blank lines so it stays its own paragraph. */
function blankLinePadding(tr: Transaction): TransactionSpec | null {
  if (!tr.isUserEvent("input.type")) return null;
  let single: { fromA: number; toA: number; text: string } | null = null;
  let count = 0;
  tr.changes.iterChanges((fromA, toA, _fb, _tb, inserted) => {
    count++;
    single = { fromA, toA, text: inserted.toString() };
  });
  if (count !== 1 || !single) return null;
  const { fromA, toA, text } = single as { fromA: number; toA: number; text: string };
  if (fromA !== toA || !text || text.includes("\n")) return null;
  const old = tr.startState;
  const line = old.doc.lineAt(fromA);
  if (!isBlank(line.text.slice(quotePrefix(line.text).length)) || line.number === 1 || line.number === old.doc.lines)
    return null;
  const above = old.doc.line(line.number - 1);
  const below = old.doc.line(line.number + 1);
  if (
    isBlank(above.text.slice(quotePrefix(above.text).length)) ||
    isBlank(below.text.slice(quotePrefix(below.text).length))
  )
    return null;
  if (blockAt(old, line.from).leaf) return null;
  const q = quotePrefix(line.text).trimEnd();
  const aboveLeaf = blockAt(old, above.to).leaf;
  const changes: ChangeSpec[] = [];
  const newLine = tr.state.doc.lineAt(tr.changes.mapPos(fromA, 1));
  if (aboveLeaf && aboveLeaf.name !== "Paragraph") changes.push({ from: newLine.from, insert: q + "\n" });
  changes.push({ from: newLine.to, insert: "\n" + q });
  return { changes: tr.state.changes(changes), sequential: true };
}

const GUARDED_BELOW = /^(?:[ \t]*>[ \t]?)*[ ]{0,3}(?:-{2,}[ \t]*$|=+[ \t]*$|\$\$)/;

/** Text typed on an empty line next to a table, HTML block, underline-like line or late-numbered item cannot change it. */
function neighbourGuard(tr: Transaction): TransactionSpec | null {
  if (!tr.isUserEvent("input.type")) return null;
  let single: { fromA: number; toA: number; text: string } | null = null;
  let count = 0;
  tr.changes.iterChanges((fromA, toA, _fb, _tb, inserted) => {
    count++;
    single = { fromA, toA, text: inserted.toString() };
  });
  if (count !== 1 || !single) return null;
  const { fromA, toA, text } = single as { fromA: number; toA: number; text: string };
  if (fromA !== toA || !text || text.includes("\n")) return null;
  const old = tr.startState;
  const line = old.doc.lineAt(fromA);
  if (line.text.length !== 0) return null;
  const changes: ChangeSpec[] = [];
  const newLine = tr.state.doc.lineAt(tr.changes.mapPos(fromA, 1));
  if (line.number > 1) {
    const above = old.doc.line(line.number - 1);
    const leaf = blockAt(old, above.from).leaf;
    if (!isBlank(above.text) && leaf && (leaf.name === "Table" || leaf.name === "HTMLBlock"))
      changes.push({ from: newLine.from, insert: "\n" });
  }
  if (line.number < old.doc.lines) {
    const below = old.doc.line(line.number + 1);
    const shape = listItemShape(below.text);
    const belowLeaf = blockAt(old, below.from).leaf;
    const tableStart = belowLeaf?.name === "Table" && belowLeaf.from === below.from;
    if (tableStart || GUARDED_BELOW.test(below.text) || (shape && shape.number !== null && shape.number !== 1))
      changes.push({ from: newLine.to, insert: "\n" });
  }
  return changes.length ? { changes: tr.state.changes(changes), sequential: true } : null;
}

export const structureFilter = EditorState.transactionFilter.of((tr) => {
  if (!isEdit(tr) || tr.startState.selection.ranges.length > 1) return tr;
  const specs: TransactionSpec[] = [tr];
  const first = isDelete(tr) ? (fenceProtection(tr) ?? wholeEscape(tr)) : (blankLinePadding(tr) ?? neighbourGuard(tr));
  if (first) {
    specs.push(first);
    return specs;
  }
  const join = orderedJoin(tr) ?? (isDelete(tr) ? setextEscape(tr) : null);
  if (join) specs.push(join);
  return specs;
});
