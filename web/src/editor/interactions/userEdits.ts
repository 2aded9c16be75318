import type { Transaction } from "@milkdown/kit/prose/state";

// Transactions a person made: they change the document and enter the undo
// history, and are not a reload of the file.
export function isUserEdit(tr: Transaction): boolean {
  return tr.docChanged && tr.getMeta("addToHistory") !== false && tr.getMeta("lirn-source-reset") === undefined;
}

export function isUndoOrRedo(tr: Transaction): boolean {
  const meta = tr.getMeta("history$") as { redo?: boolean } | undefined;
  return meta != null && typeof meta === "object" && "redo" in meta;
}

export function isPasteOrDrop(tr: Transaction): boolean {
  const ui = tr.getMeta("uiEvent");
  return ui === "paste" || ui === "drop";
}
