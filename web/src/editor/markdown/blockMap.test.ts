import { afterEach, describe, expect, it } from "vitest";
import { buildMap, serializeThroughMap } from "./blockMap";
import { writeNote } from "./noteCodec";
import { fixtureNames, openNote, readFixture, type OpenNote } from "../test/openNote";

let open: OpenNote | null = null;
afterEach(async () => {
  await open?.destroy();
  open = null;
});

function topBlocks(o: OpenNote) {
  const out: import("@milkdown/kit/prose/model").Node[] = [];
  o.view.state.doc.forEach((n) => out.push(n));
  return out;
}

describe("block map", () => {
  it.each(fixtureNames())("%s: unchanged document writes the original bytes", async (name) => {
    const text = readFixture(name);
    open = await openNote(text);
    const map = buildMap(open.ctx, open.parts.body, topBlocks(open), true);
    expect(map).not.toBeNull();
    const r = serializeThroughMap(open.ctx, map, open.view.state.doc, new WeakMap());
    expect(r.kind).toBe("per-block");
    expect(writeNote(open.parts, r.markdown)).toBe(text);
  });
});

import { undo } from "@milkdown/kit/prose/history";
import { serializeWhole } from "./serialize";

// The block a test edits: the first paragraph mentioning "edit", else the
// last non-empty paragraph.
function editTarget(o: OpenNote): { index: number; pos: number } {
  let found: { index: number; pos: number } | null = null;
  let last: { index: number; pos: number } | null = null;
  o.view.state.doc.forEach((n, offset, index) => {
    if (n.type.name !== "paragraph" || n.content.size === 0) return;
    if (!found && /edit/i.test(n.textContent)) found = { index, pos: offset + 1 };
    last = { index, pos: offset + 1 };
  });
  return (found ?? last)!;
}

describe("one edit", () => {
  it.each(fixtureNames())("%s: changes only the edited block and undo writes the original", async (name) => {
    const text = readFixture(name);
    open = await openNote(text);
    const earlier = new WeakMap();
    const map = buildMap(open.ctx, open.parts.body, topBlocks(open), true)!;
    const target = editTarget(open);
    const span = map.slices[target.index]!;
    open.view.dispatch(open.view.state.tr.insertText("Zq ", target.pos));
    const r = serializeThroughMap(open.ctx, map, open.view.state.doc, earlier);
    expect(r.kind).toBe("per-block");
    const body = open.parts.body;
    expect(r.markdown.slice(0, span.start)).toBe(body.slice(0, span.start));
    expect(r.markdown.slice(r.markdown.length - (body.length - span.end))).toBe(body.slice(span.end));
    expect(r.markdown.slice(span.start, r.markdown.length - (body.length - span.end))).toContain("Zq ");
    const saved = writeNote(open.parts, r.markdown);
    if (text.includes("\r\n")) expect(saved.replace(/\r\n/g, "")).not.toContain("\n");
    expect(saved.startsWith("\uFEFF")).toBe(text.startsWith("\uFEFF"));
    expect(saved.endsWith("\n")).toBe(text.endsWith("\n"));
    undo(open.view.state, open.view.dispatch);
    const back = serializeThroughMap(open.ctx, r.map, open.view.state.doc, earlier);
    expect(writeNote(open.parts, back.markdown)).toBe(text);
  });

  it("moving a block keeps its source text and separates it by one blank line", async () => {
    open = await openNote("First __one__.\n\nSecond _two_.\n\n\n\nThird *three*.\n");
    const earlier = new WeakMap();
    const map = buildMap(open.ctx, open.parts.body, topBlocks(open), true)!;
    serializeThroughMap(open.ctx, map, open.view.state.doc, earlier, true);
    const { state } = open.view;
    const first = state.doc.child(0);
    const tr = state.tr.delete(0, first.nodeSize);
    tr.insert(tr.doc.content.size, first);
    open.view.dispatch(tr);
    const r = serializeThroughMap(open.ctx, map, open.view.state.doc, earlier);
    expect(r.markdown).toBe("Second _two_.\n\n\n\nThird *three*.\n\nFirst __one__.\n");
  });
});

describe("reference definitions", () => {
  it("survive a whole-document write with reference style kept", async () => {
    open = await openNote(readFixture("reference-definitions.md"));
    const whole = serializeWhole(open.ctx, open.view.state.doc);
    expect(whole).toContain("[the site][site]");
    expect(whole).toContain("[other]");
    expect(whole).toContain("![img][pic]");
    for (const def of [
      '[site]: https://example.com "Example"',
      "[other]: https://other.example",
      "[unused]: https://unused.example",
      "[pic]: ./pic.png",
    ])
      expect(whole).toContain(def);
    expect(whole).not.toContain("](https://");
  });

  it("an edit next to a definition keeps the definition bytes", async () => {
    const text = readFixture("reference-definitions.md");
    open = await openNote(text);
    const map = buildMap(open.ctx, open.parts.body, topBlocks(open), true)!;
    open.view.dispatch(open.view.state.tr.insertText("More ", 1));
    const r = serializeThroughMap(open.ctx, map, open.view.state.doc, new WeakMap());
    expect(r.kind).toBe("per-block");
    expect(r.markdown).toBe(text.replace("See [the site]", "More See [the site]"));
  });
});

describe("definitions far from the edit", () => {
  // Footnote calls and reference links resolve against definitions anywhere
  // in the note, so checking a write must not parse the edited region alone.
  it.each([
    ["a footnote call", "Intro.\n\nSee the note[^n] here.\n\nedit me\n\nMiddle.\n\n[^n]: The note.\n"],
    ["a reference link", "Intro.\n\nSee [the site][s] here.\n\nedit me\n\nMiddle.\n\n[s]: https://example.com\n"],
  ])("an edit next to %s keeps every other byte", async (_, text) => {
    open = await openNote(text);
    const map = buildMap(open.ctx, open.parts.body, topBlocks(open), true)!;
    const target = editTarget(open);
    open.view.dispatch(open.view.state.tr.insertText("Zq ", target.pos));
    const r = serializeThroughMap(open.ctx, map, open.view.state.doc, new WeakMap());
    expect(r.kind).toBe("per-block");
    expect(writeNote(open.parts, r.markdown)).toBe(text.replace("edit me", "Zq edit me"));
  });
});

describe("blank-line runs", () => {
  it("editing the block after a blank run keeps the run", async () => {
    const text = "One.\n\n\n\nTwo.\n\n\n\n\n\nThree.\n";
    open = await openNote(text);
    const map = buildMap(open.ctx, open.parts.body, topBlocks(open), true)!;
    let pos = 0;
    open.view.state.doc.forEach((n, offset) => {
      if (n.textContent === "Two.") pos = offset + 1;
    });
    open.view.dispatch(open.view.state.tr.insertText("X", pos));
    const r = serializeThroughMap(open.ctx, map, open.view.state.doc, new WeakMap());
    expect(r.kind).toBe("per-block");
    expect(r.markdown).toBe("One.\n\n\n\nXTwo.\n\n\n\n\n\nThree.\n");
  });
});
