import { afterEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MathEditor, mathKeySide } from "./MathEditor";
import { closeMathEditor, openMathEditor, useMathEditorStore } from "./mathEditorStore";

afterEach(() => {
  closeMathEditor();
  cleanup();
});

const key = (k: string, mods: Partial<Record<"ctrlKey" | "metaKey" | "altKey" | "shiftKey", boolean>> = {}) => ({
  key: k,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  shiftKey: false,
  ...mods,
});

describe("formula pop-up keys", () => {
  const mid = { start: 2, end: 2, length: 5 };
  const start = { start: 0, end: 0, length: 5 };
  const end = { start: 5, end: 5, length: 5 };
  test.each([
    ["Enter", key("Enter"), mid, false, "after"],
    ["Ctrl+Escape", key("Escape", { ctrlKey: true }), mid, false, "after"],
    ["Ctrl+Left at the start", key("ArrowLeft", { ctrlKey: true }), start, true, null],
    ["Up on one line", key("ArrowUp"), mid, true, "before"],
    ["Up inside several lines", key("ArrowUp"), mid, false, null],
    ["Up at the very start of several lines", key("ArrowUp"), start, false, "before"],
    ["Down on one line", key("ArrowDown"), mid, true, "after"],
    ["Down at the very end", key("ArrowDown"), end, false, "after"],
    ["Left at the start", key("ArrowLeft"), start, true, "before"],
    ["Left inside", key("ArrowLeft"), mid, true, null],
    ["Right at the end", key("ArrowRight"), end, true, "after"],
    ["a letter", key("x"), end, true, null],
  ])("%s", (_n, e, caret, oneLine, side) => expect(mathKeySide(e, caret, oneLine)).toBe(side));
});

describe("formula pop-up", () => {
  test("shows the newest preview's error, commits with Enter, and commits after on a press outside", async () => {
    const resolvers: ((v: string | null) => void)[] = [];
    const preview = vi.fn(() => new Promise<string | null>((r) => resolvers.push(r)));
    const commit = vi.fn();
    render(<MathEditor />);
    act(() => openMathEditor({ value: "x^2", anchor: { left: 10, top: 10, bottom: 30 }, commit, preview }));
    const input = screen.getByLabelText("LaTeX source") as HTMLTextAreaElement;
    expect(input.value).toBe("x^2");
    fireEvent.change(input, { target: { value: "\\frac{" } });
    fireEvent.change(input, { target: { value: "\\frac{1}{2}" } });
    await act(async () => {
      resolvers[2]!(null);
      resolvers[1]!("Expected '}'");
    });
    const error = document.querySelector(".math-editor__error")!;
    expect(error.textContent).toBe("");
    fireEvent.change(input, { target: { value: "\\frac{" } });
    await act(async () => resolvers[3]!("Expected '}'"));
    expect(error.textContent).toBe("Expected '}'");
    expect(useMathEditorStore.getState().open).toBe(true);

    fireEvent.keyDown(input, { key: "Enter" });
    expect(commit).toHaveBeenCalledWith("\\frac{", "after");
    expect(screen.getByRole("dialog", { name: "Edit formula" }).dataset.closing).toBe("true");

    act(() => openMathEditor({ value: "y", anchor: null, commit, preview: async () => null }));
    fireEvent.mouseDown(document.body);
    expect(commit).toHaveBeenLastCalledWith("y", "after");
  });
});
