// The grid's cell editor: a text area, since a field may hold line breaks.
// Enter commits, Shift+Enter types a line break, Tab commits and moves,
// Escape cancels; it grows with its lines over the rows below.
import { useLayoutEffect, useRef } from "react";
import { UndoableTextArea } from "./UndoableInput";

export interface CellEditorProps {
  value: string;
  label: string;
  onValue(text: string): void;
  onFileUndo(redo: boolean): void;
  onCommit(move?: "down" | "left" | "right"): void;
  onCancel(): void;
}

export function CellEditor({ value, label, onValue, onFileUndo, onCommit, onCancel }: CellEditorProps) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.style.height = "";
    if (el.scrollHeight > el.clientHeight) el.style.height = `${el.scrollHeight}px`;
  }, [value]);
  return (
    <UndoableTextArea
      ref={ref}
      className="data-grid__input"
      autoFocus
      rows={1}
      spellCheck={false}
      value={value}
      aria-label={label}
      onFocus={(ev) => ev.currentTarget.setSelectionRange(ev.currentTarget.value.length, ev.currentTarget.value.length)}
      onValue={onValue}
      onFileUndo={onFileUndo}
      onBlur={() => onCommit()}
      onKeyDown={(ev) => {
        ev.stopPropagation();
        if (ev.key === "Escape") {
          ev.preventDefault();
          onCancel();
        } else if (ev.key === "Enter" && !ev.shiftKey && !ev.altKey) {
          ev.preventDefault();
          onCommit("down");
        } else if (ev.key === "Tab") {
          ev.preventDefault();
          onCommit(ev.shiftKey ? "left" : "right");
        }
      }}
    />
  );
}
