import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { UndoableInput } from "./UndoableInput";

function Host({ initial, onFileUndo }: { initial: string; onFileUndo(redo: boolean): void }) {
  const [text, setText] = useState(initial);
  return <UndoableInput aria-label="field" value={text} onValue={setText} onFileUndo={onFileUndo} />;
}

type Step = ["type", string] | ["delete", number] | ["wait", number] | ["select all and type", string];

function play(input: HTMLInputElement, steps: Step[]) {
  for (const step of steps) {
    if (step[0] === "wait") vi.advanceTimersByTime(step[1]);
    else if (step[0] === "type")
      for (const ch of step[1]) fireEvent.change(input, { target: { value: input.value + ch } });
    else if (step[0] === "delete")
      for (let k = 0; k < step[1]; k++) fireEvent.change(input, { target: { value: input.value.slice(0, -1) } });
    else {
      fireEvent.change(input, { target: { value: step[1][0] } });
      for (const ch of step[1].slice(1)) fireEvent.change(input, { target: { value: input.value + ch } });
    }
  }
}

const undo = (input: HTMLInputElement, redo = false) =>
  fireEvent.keyDown(input, { key: redo ? "Z" : "z", ctrlKey: true, shiftKey: redo });

describe("a field's own undo", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  test.each<[string, string, Step[], string[]]>([
    ["quick typing is one step", "", [["type", "abc"]], [""]],
    [
      "a pause of 600 ms starts a new step",
      "",
      [
        ["type", "ab"],
        ["wait", 600],
        ["type", "cd"],
      ],
      ["ab", ""],
    ],
    [
      "a shorter pause does not",
      "",
      [
        ["type", "ab"],
        ["wait", 590],
        ["type", "cd"],
      ],
      [""],
    ],
    [
      "switching from typing to deleting starts a new step",
      "x",
      [
        ["type", "abc"],
        ["delete", 2],
      ],
      ["xabc", "x"],
    ],
    ["a typed space starts a new step", "", [["type", "two words"]], ["two", ""]],
    ["typing over a selection is one step with what follows", "Ada", [["select all and type", "Grace"]], ["Ada"]],
  ])("%s", (_, initial, steps, undone) => {
    const fileUndo = vi.fn();
    render(<Host initial={initial} onFileUndo={fileUndo} />);
    const input = screen.getByLabelText<HTMLInputElement>("field");
    input.focus();
    play(input, steps);
    const typed = input.value;
    for (const want of undone) {
      undo(input);
      expect(input.value).toBe(want);
    }
    expect(fileUndo).not.toHaveBeenCalled();
    // Redo walks forward again to what was typed.
    for (let k = 0; k < undone.length; k++) undo(input, true);
    expect(input.value).toBe(typed);
  });

  test("with nothing left to undo the field lets go of the focus and the file's undo runs", () => {
    const fileUndo = vi.fn();
    render(<Host initial="Ada" onFileUndo={fileUndo} />);
    const input = screen.getByLabelText<HTMLInputElement>("field");
    input.focus();
    play(input, [["type", "!"]]);
    undo(input);
    expect(input.value).toBe("Ada");
    expect(document.activeElement).toBe(input);
    undo(input);
    expect(fileUndo).toHaveBeenCalledWith(false);
    expect(document.activeElement).not.toBe(input);
  });
});
