// An input of the data views with the field undo above: Ctrl+Z and
// Ctrl+Shift+Z walk its own steps; with none left the field loses focus and
// the key goes on to the view's file-level undo (`onFileUndo`, or the view's
// own handler further up).
import { useRef, type InputHTMLAttributes, type KeyboardEvent } from "react";
import { hasPrimaryModifier } from "../shared/keys";
import { FieldHistory } from "./fieldUndo";

type Props = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange"> & {
  value: string;
  onValue(text: string): void;
  onFileUndo?(redo: boolean): void;
};

export function UndoableInput({ value, onValue, onFileUndo, onKeyDown, ...rest }: Props) {
  const history = useRef<FieldHistory | null>(null);
  history.current ??= new FieldHistory();
  const valueRef = useRef(value);
  valueRef.current = value;
  const keyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (hasPrimaryModifier(e) && !e.altKey && e.key.toLowerCase() === "z") {
      const redo = e.shiftKey;
      const h = history.current!;
      const next = redo ? h.redo(valueRef.current) : h.undo(valueRef.current);
      if (next !== null) {
        e.preventDefault();
        valueRef.current = next;
        onValue(next);
        return;
      }
      e.currentTarget.blur();
      if (onFileUndo) {
        e.preventDefault();
        e.stopPropagation();
        onFileUndo(redo);
      }
      return;
    }
    onKeyDown?.(e);
  };
  return (
    <input
      {...rest}
      value={value}
      onChange={(e) => {
        history.current!.change(valueRef.current, e.target.value);
        valueRef.current = e.target.value;
        onValue(e.target.value);
      }}
      onKeyDown={keyDown}
    />
  );
}
