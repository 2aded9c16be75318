// A text field's own undo inside the data views: typing groups into steps
// that end after a pause, on a switch between typing and deleting, or at a
// typed whitespace character. The file-level undo takes over once a field
// has nothing left to undo.
import { diffTexts } from "./undo";

const FIELD_GROUP_MS = 600;

type Kind = "insert" | "delete" | "replace";

function kindOf(before: string, after: string): { kind: Kind; whitespace: boolean } {
  const d = diffTexts(before, after);
  if (d.removed === "") return { kind: "insert", whitespace: /^\s+$/.test(d.inserted) };
  return { kind: d.inserted === "" ? "delete" : "replace", whitespace: false };
}

export class FieldHistory {
  // The value before each step.
  private undos: string[] = [];
  private redos: string[] = [];
  private last: { kind: Kind; at: number } | null = null;

  change(before: string, after: string, now = Date.now()): void {
    if (before === after) return;
    const { kind, whitespace } = kindOf(before, after);
    const last = this.last;
    const joins =
      last !== null && kind !== "replace" && last.kind === kind && now - last.at < FIELD_GROUP_MS && !whitespace;
    if (!joins) this.undos.push(before);
    this.redos = [];
    // Typing over a selection starts a step that the typing after it joins.
    this.last = { kind: kind === "replace" ? "insert" : kind, at: now };
  }

  // The value one step back, or null when the field has nothing to undo.
  undo(current: string): string | null {
    const prev = this.undos.pop();
    if (prev === undefined) return null;
    this.redos.push(current);
    this.last = null;
    return prev;
  }

  redo(current: string): string | null {
    const next = this.redos.pop();
    if (next === undefined) return null;
    this.undos.push(current);
    this.last = null;
    return next;
  }
}
