import { NodeSelection, TextSelection } from "@milkdown/kit/prose/state";
import type { EditorView } from "@milkdown/kit/prose/view";
import { afterEach, describe, expect, it } from "vitest";
import { serializeWhole } from "../markdown/serialize";
import { openNote, type OpenNote } from "../test/openNote";
import { figureErrorText } from "./views/errorText";

let open: OpenNote | null = null;
afterEach(async () => {
  await open?.destroy();
  open = null;
});

// Types text at the caret the way the browser does, so input rules run.
function type(view: EditorView, text: string) {
  for (const ch of text) {
    const { from, to } = view.state.selection;
    const handled = view.someProp("handleTextInput", (f) =>
      f(view, from, to, ch, () => view.state.tr.insertText(ch, from, to)),
    );
    if (!handled) view.dispatch(view.state.tr.insertText(ch, from, to));
  }
}

const md = (o: OpenNote) => serializeWhole(o.ctx, o.view.state.doc);

describe("math input rules", () => {
  it.each([
    ["Cost $5 and $6 ", "Cost $5 and $6 \n"],
    ["Area $x^2$ here", "Area $x^2$ here\n"],
    ["Mid $$y$$", "Mid $y$\n"],
  ])("typing %j", async (typed, saved) => {
    open = await openNote("");
    type(open.view, typed);
    expect(md(open)).toBe(saved);
  });

  it("$$…$$ typed at the start of a top-level paragraph makes a block with the caret after it", async () => {
    open = await openNote("");
    type(open.view, "$$a+b$$");
    const doc = open.view.state.doc;
    expect(doc.child(0).type.name).toBe("math_block");
    expect(doc.child(1).type.name).toBe("paragraph");
    expect(open.view.state.selection.from).toBe(doc.child(0).nodeSize + 1);
    expect(md(open)).toBe("$$\na+b\n$$\n");
  });
});

describe("figure blocks", () => {
  it("a code block given the language mermaid becomes a selected diagram", async () => {
    open = await openNote("```\ngraph TD\n  A --> B\n```\n");
    const view = open.view;
    view.dispatch(view.state.tr.setNodeMarkup(0, undefined, { language: "mermaid" }));
    expect(view.state.doc.child(0).type.name).toBe("mermaid_block");
    expect(view.state.selection).toBeInstanceOf(NodeSelection);
    expect(md(open)).toBe("```mermaid\ngraph TD\n  A --> B\n```\n");
  });

  it("a ```math fence read from the file stays a code block", async () => {
    open = await openNote("```math\nx\n```\n");
    expect(open.view.state.doc.child(0).type.name).toBe("code_block");
  });

  it("Enter opens the editor; Escape commits the change; an empty source deletes the block", async () => {
    open = await openNote("Before\n\n$$\nx\n$$\n\nAfter\n");
    const view = open.view;
    const pos = view.state.doc.child(0).nodeSize;
    view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, pos)));
    view.someProp("handleKeyDown", (f) => f(view, new KeyboardEvent("keydown", { key: "Enter" })));
    const textarea = view.dom.querySelector<HTMLTextAreaElement>(".source-block-editor textarea")!;
    expect(textarea).not.toBeNull();
    expect(view.dom.querySelector(".source-block-editor__label")!.textContent).toBe("Math");
    textarea.value = "y^2";
    textarea.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(md(open)).toBe("Before\n\n$$\ny^2\n$$\n\nAfter\n");
    expect(view.state.selection).toBeInstanceOf(TextSelection);
    expect(view.state.selection.$from.parent.textContent).toBe("After");

    view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, pos)));
    view.someProp("handleKeyDown", (f) => f(view, new KeyboardEvent("keydown", { key: "Enter" })));
    const again = view.dom.querySelector<HTMLTextAreaElement>(".source-block-editor textarea")!;
    again.value = "  ";
    again.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(md(open)).toBe("Before\n\nAfter\n");
  });

  it("the SVG view shows the cleaned image and says content was removed; the value keeps the source", async () => {
    const source =
      '<svg viewBox="0 0 4000 1000" onload="alert(1)"><a href="https://x.test"><rect width="10" height="10"/></a></svg>';
    open = await openNote("```svg\n" + source + "\n```\n");
    const block = open.view.dom.querySelector(".lirn-svg")!;
    expect(block.getAttribute("aria-label")).toBe("SVG block (unsafe content removed)");
    const img = block.querySelector<HTMLImageElement>("img.lirn-svg__img")!;
    expect([img.width, img.height]).toEqual([2000, 500]);
    expect(decodeURIComponent(img.src)).not.toMatch(/onload|https:/);
    expect(open.view.state.doc.child(0).attrs.value).toBe(source);
  });

  it("math renders with KaTeX, inline and as a block", async () => {
    open = await openNote("Inline $a^2$.\n\n$$\n\\frac{1}{2}\n$$\n");
    expect(open.view.dom.querySelector("span.lirn-math .katex")).not.toBeNull();
    expect(open.view.dom.querySelector("div.lirn-math--block .katex-display")).not.toBeNull();
  });
});

describe("figure error text", () => {
  it.each([
    ["KaTeX parse error: Expected '}', got 'EOF' at end of input: \\frac{", "Expected '}', got 'EOF'"],
    ["KaTeX parse error: Undefined control sequence: \\foo at position 1: \\foo", "Undefined control sequence: \\foo"],
    ["Parse error on line 2:\nmore", "Parse error on line 2"],
    ["", "This block could not be rendered."],
  ])("%j", (message, shown) => {
    expect(figureErrorText(message)).toBe(shown);
  });
});
