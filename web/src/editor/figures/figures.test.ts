import { describe, expect, it, afterEach } from "vitest";
import { createMarkdownSyncPlugin } from "../markdownSyncPlugin";
import { serializeBlock, serializeWhole } from "../markdown/serialize";
import { openNote, readFixture, type OpenNote } from "../test/openNote";

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));
let open: OpenNote | null = null;
afterEach(async () => {
  await open?.destroy();
  open = null;
});

const types = (o: OpenNote) => {
  const out: string[] = [];
  o.view.state.doc.forEach((n) => out.push(n.type.name));
  return out;
};

describe("figures in the rich editor", () => {
  it("reads math, diagrams and SVG as figure nodes", async () => {
    open = await openNote(readFixture("figures.md"));
    expect(types(open)).toEqual([
      "heading",
      "paragraph",
      "paragraph",
      "math_block",
      "math_block",
      "mermaid_block",
      "svg_block",
      "paragraph",
      "code_block",
    ]);
    const inline = (i: number) => {
      const out: string[] = [];
      open!.view.state.doc
        .child(i)
        .forEach((n) => out.push(n.type.name === "math_inline" ? `math:${n.attrs.value}` : (n.text ?? n.type.name)));
      return out;
    };
    expect(inline(1)).toEqual(["Prices $5 and $6 stay text."]);
    expect(inline(2)).toEqual(["Here ", "math:x^2", " is math and $y$ is not."]);
    expect(open.view.state.doc.child(3).attrs.value).toBe("E = mc^2");
    expect(open.view.state.doc.child(5).attrs.value).toBe("graph TD\n  Start --> Finish");
  });

  it("writes each figure back in its Markdown form", async () => {
    open = await openNote(readFixture("figures.md"));
    const doc = open.view.state.doc;
    const block = (i: number) => serializeBlock(open!.ctx, doc.child(i));
    expect(block(1)).toBe("Prices $5 and $6 stay text.");
    expect(block(2)).toBe("Here $x^2$ is math and \\$y$ is not.");
    expect(block(3)).toBe("$$\nE = mc^2\n$$");
    expect(block(5)).toBe("```mermaid\ngraph TD\n  Start --> Finish\n```");
    expect(block(6)).toContain('```svg\n<svg width="40" height="20" onload="alert(1)">');
    expect(serializeWhole(open.ctx, doc)).toContain("$$\n\\int_0^1 x\\,dx\n$$");
  });

  it("an edit elsewhere keeps every figure's bytes", async () => {
    const text = readFixture("figures.md");
    const emitted: string[] = [];
    open = await openNote(text, (ctx) => [
      createMarkdownSyncPlugin(ctx, "/w/figures.md", (md) => emitted.push(md), undefined, text),
    ]);
    await wait(450);
    let at = -1;
    open.view.state.doc.forEach((n, offset) => {
      if (n.textContent === "Edit this paragraph.") at = offset + 1;
    });
    open.view.dispatch(open.view.state.tr.insertText("Now ", at));
    await wait(400);
    expect(emitted.at(-1)).toBe(text.replace("Edit this paragraph.", "Now Edit this paragraph."));
  });
});
