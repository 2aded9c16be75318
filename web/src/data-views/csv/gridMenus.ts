// The grid's row and column menus, with the keys that do the same.
import type { GridEditing } from "./useGridEditing";

const divider = { divider: true } as const;

export const rowMenuItems = (g: GridEditing, row: number) => [
  { label: "Insert row above", shortcut: "⇧⌘↵", action: () => g.insertRowAt(row) },
  { label: "Insert row below", shortcut: "⌘↵", action: () => g.insertRowAt(row + 1) },
  divider,
  { label: "Delete row", shortcut: "⌘⌫", action: () => g.deleteRowAt(row) },
];

// `header`: the first row names the columns; `setHeader` turns that off or on.
export function columnMenuItems(g: GridEditing, col: number, header: boolean, setHeader: (on: boolean) => void) {
  const headerToggle = { label: "First row is a header", checked: header, action: () => setHeader(!header) };
  if (g.table.readOnly) return [headerToggle];
  return [
    ...(header ? [{ label: "Rename column", action: () => g.renameAt(col) }, divider] : []),
    { label: "Insert column left", shortcut: "⌥⌘←", action: () => g.insertColumnAt(col) },
    { label: "Insert column right", shortcut: "⌥⌘→", action: () => g.insertColumnAt(col + 1) },
    divider,
    { label: "Delete column", shortcut: "⌥⌘⌫", action: () => g.deleteColumnAt(col) },
    divider,
    headerToggle,
  ];
}
