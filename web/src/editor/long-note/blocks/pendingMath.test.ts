import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { describe, expect, it } from "vitest";
import { useMathEditorStore } from "../../links/mathEditorStore";
import { openPendingInlineMath, pendingMathField } from "./inlineMath";

const flush = () => new Promise<void>((r) => queueMicrotask(r));

describe("the inline-math command", () => {
  it.each([
    ["x^2", "after", "Area $x^2$ end", 10],
    ["x^2", "before", "Area $x^2$ end", 5],
    ["  ", "after", "Area  end", 5],
  ] as const)("committing %j (%s) writes %j", async (text, side, doc, caret) => {
    const view = new EditorView({
      state: EditorState.create({ doc: "Area  end", selection: { anchor: 5 }, extensions: pendingMathField }),
    });
    openPendingInlineMath(view);
    expect(view.contentDOM.querySelector(".ln-pending-math")?.textContent).toBe("math");
    const st = useMathEditorStore.getState();
    expect([st.open, st.value]).toEqual([true, ""]);
    st.commit!(text, side);
    await flush();
    expect(view.state.doc.toString()).toBe(doc);
    expect(view.state.selection.main.head).toBe(caret);
    expect(view.contentDOM.querySelector(".ln-pending-math")).toBeNull();
    view.destroy();
  });
});
