// The inputs of the data views with the field undo above: Ctrl+Z and
// Ctrl+Shift+Z walk their own steps; with none left the field loses focus and
// the key goes on to the view's file-level undo (`onFileUndo`, or the view's
// own handler further up).
import { useRef, type InputHTMLAttributes, type KeyboardEvent, type Ref, type TextareaHTMLAttributes } from "react";
import { hasPrimaryModifier } from "../shared/keys";
import { FieldHistory } from "./fieldUndo";

interface UndoProps<E> {
  value: string;
  onValue(text: string): void;
  onFileUndo?(redo: boolean): void;
  onKeyDown?(e: KeyboardEvent<E>): void;
}

function useFieldUndo<E extends HTMLInputElement | HTMLTextAreaElement>({
  value,
  onValue,
  onFileUndo,
  onKeyDown,
}: UndoProps<E>) {
  const history = useRef<FieldHistory | null>(null);
  history.current ??= new FieldHistory();
  const valueRef = useRef(value);
  valueRef.current = value;
  const keyDown = (e: KeyboardEvent<E>) => {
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
  const change = (next: string) => {
    history.current!.change(valueRef.current, next);
    valueRef.current = next;
    onValue(next);
  };
  return { value, onChange: (e: { target: { value: string } }) => change(e.target.value), onKeyDown: keyDown };
}

type InputProps = Omit<InputHTMLAttributes<HTMLInputElement>, "value" | "onChange" | "onKeyDown"> &
  UndoProps<HTMLInputElement>;

export function UndoableInput({ value, onValue, onFileUndo, onKeyDown, ...rest }: InputProps) {
  return <input {...rest} {...useFieldUndo({ value, onValue, onFileUndo, onKeyDown })} />;
}

type TextAreaProps = Omit<TextareaHTMLAttributes<HTMLTextAreaElement>, "value" | "onChange" | "onKeyDown"> &
  UndoProps<HTMLTextAreaElement> & { ref?: Ref<HTMLTextAreaElement> };

// A field whose value may hold line breaks (the value uses "\n" for each, as
// every text area does).
export function UndoableTextArea({ value, onValue, onFileUndo, onKeyDown, ...rest }: TextAreaProps) {
  return <textarea {...rest} {...useFieldUndo({ value, onValue, onFileUndo, onKeyDown })} />;
}
