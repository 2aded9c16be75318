// The grid's keys and pastes, read against its selection: moves, edits, and
// row and column changes with the primary modifier.
import type { ClipboardEvent, KeyboardEvent } from "react";
import { hasPrimaryModifier } from "../../shared/keys";
import { pasteBlock, pastedBlock, setCell } from "./edits";
import type { GridEditing, Pos } from "./useGridEditing";

// Inserts and deletes rows and columns; true when the key was one of them.
function structureKey(e: KeyboardEvent, g: GridEditing, at: Pos): boolean {
  if (e.key === "Enter") g.insertRowAt(e.shiftKey ? at.row : at.row + 1);
  else if (e.key === "Backspace" && e.altKey) g.deleteColumnAt(at.col);
  else if (e.key === "Backspace") g.deleteRowAt(at.row);
  else if (e.altKey && e.key === "ArrowLeft") g.insertColumnAt(at.col);
  else if (e.altKey && e.key === "ArrowRight") g.insertColumnAt(at.col + 1);
  else return false;
  return true;
}

// Moves the selection, edits or clears its cell; true when the key was taken.
function cellKey(e: KeyboardEvent, g: GridEditing, at: Pos, mod: boolean): boolean {
  const move = (row: number, col: number) => g.select(g.clamp({ row, col }));
  switch (e.key) {
    case "ArrowUp":
      return (move(mod ? 0 : at.row - 1, at.col), true);
    case "ArrowDown":
      return (move(mod ? g.table.dataRows - 1 : at.row + 1, at.col), true);
    case "ArrowLeft":
      return (move(at.row, at.col - 1), true);
    case "ArrowRight":
      return (move(at.row, at.col + 1), true);
    case "Tab":
      return (move(at.row, at.col + (e.shiftKey ? -1 : 1)), true);
    case "Enter":
    case "F2":
      return (g.startEdit(at), true);
    case "Backspace":
    case "Delete":
      if (g.valueAt(at) !== "") g.apply((d) => setCell(d, at.row + g.table.first, at.col, ""));
      return true;
    case "Escape":
      return (g.setSelected(null), true);
  }
  return false;
}

// `undoKey` takes the file's undo and redo chords.
export function onGridKey(e: KeyboardEvent<HTMLDivElement>, g: GridEditing, undoKey: (e: KeyboardEvent) => boolean) {
  if (g.editing || e.target !== e.currentTarget) return;
  const { readOnly } = g.table;
  if (!readOnly && undoKey(e)) return;
  const at = g.selected;
  if (!at) return;
  const mod = hasPrimaryModifier(e.nativeEvent);
  if ((mod && !readOnly && structureKey(e, g, at)) || cellKey(e, g, at, mod)) {
    e.preventDefault();
    return;
  }
  // Typing over a selected cell starts its edit with that character.
  if (e.key.length === 1 && !mod && !e.altKey) {
    e.preventDefault();
    g.startEdit(at, e.key);
  }
}

// A pasted block fills the cells from the selected one; a single value
// pasted into an open editor is the editor's own.
export function onGridPaste(e: ClipboardEvent, g: GridEditing) {
  const { readOnly, dialect, first } = g.table;
  if (readOnly || !g.selected) return;
  const t = e.clipboardData.getData("text/plain");
  const block = pastedBlock(t, dialect.delimiter);
  if (g.editing) {
    if (!block || !block.some((r) => r.length > 1)) return;
    g.setEditing(null);
  }
  e.preventDefault();
  const at = g.editing ?? g.selected;
  if (block) g.apply((d) => pasteBlock(d, at.row + first, at.col, block));
  else g.apply((d) => setCell(d, at.row + first, at.col, t.replace(/\r?\n$/, "")));
}
