// The user events that editing transactions carry; filters key off them.
export const UserEvent = {
  type: "input.type",
  input: "input",
  paste: "input.paste",
  format: "input.format",
  table: "input.table",
  composeClear: "input.compose.clear",
  deleteBackward: "delete.backward",
  deleteForward: "delete.forward",
  deleteSelection: "delete.selection",
  cut: "delete.cut",
  deleteCells: "delete.cells",
  delete: "delete",
  select: "select",
  selectPointer: "select.pointer",
} as const;
