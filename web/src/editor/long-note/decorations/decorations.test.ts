import { EditorSelection, EditorState } from "@codemirror/state";
import type { Decoration } from "@codemirror/view";
import { describe, expect, it } from "vitest";
import { pieceIndexField } from "../pieces";
import { buildDecorations } from "./build";
import { orderedLabel } from "../../schema/orderedLabel";
import { MarkerWidget } from "./widgets";
import { gapBetween, visibleBlankLines } from "./spacing";
import { leavesOf } from "./leaves";
import { parseMarkdown } from "../grammar";

interface ShownLine {
  cls: string;
  gap: string;
  shown: string;
}

// Each line's classes and what it shows: hidden text left out, widgets as ⟨…⟩.
function render(doc: string, caret?: number): ShownLine[] {
  const state = EditorState.create({
    doc,
    extensions: pieceIndexField,
    selection: caret === undefined ? undefined : EditorSelection.cursor(caret),
  });
  const caretLines = new Set<number>();
  if (caret !== undefined) {
    const line = state.doc.lineAt(caret);
    if (/^[ \t>]*$/.test(line.text)) caretLines.add(line.from);
  }
  const built = buildDecorations({
    state,
    ranges: [{ from: 0, to: doc.length }],
    caretLines,
    selection: state.selection.ranges,
  });
  const lineClass = new Map<number, { cls: string; style: string }>();
  const replaced: { from: number; to: number; deco: Decoration }[] = [];
  built.decorations.between(0, doc.length, (from, to, deco) => {
    const spec = deco.spec as { attributes?: Record<string, string>; widget?: unknown };
    if ((deco as unknown as { startSide: number }).startSide < -100000000 && from === to && spec.attributes)
      lineClass.set(from, { cls: spec.attributes.class ?? "", style: spec.attributes.style ?? "" });
    else if ((deco as unknown as { point: boolean }).point) replaced.push({ from, to, deco });
  });
  return Array.from({ length: state.doc.lines }, (_, i) => {
    const line = state.doc.line(i + 1);
    let shown = "";
    for (let pos = line.from; pos < line.to;) {
      const r = replaced.find((x) => x.from === pos && x.to > pos) ?? replaced.find((x) => x.from < pos && x.to > pos);
      if (r) {
        const w = (r.deco.spec as { widget?: { constructor: { name: string }; label?: string; kind?: string } }).widget;
        if (w) shown += w instanceof MarkerWidget ? `⟨${w.kind}${w.label ? ` ${w.label}` : ""}⟩` : "⟨w⟩";
        pos = r.to;
        continue;
      }
      shown += doc[pos];
      pos++;
    }
    const rec = lineClass.get(line.from);
    return { cls: rec?.cls ?? "", gap: /--gap: (\d+)px/.exec(rec?.style ?? "")?.[1] ?? "0", shown };
  });
}

const visible = (lines: ShownLine[]) => lines.filter((l) => !l.cls.includes("ln-collapse"));

describe("live decorations", () => {
  it("shows one of three blank lines between paragraphs, none of one or two", () => {
    for (const [blanks, shownBlank] of [
      [1, 0],
      [2, 0],
      [3, 1],
      [5, 2],
    ] as const) {
      const lines = render(`a${"\n".repeat(blanks + 1)}b`);
      expect(visible(lines).filter((l) => l.cls.includes("ln-empty")).length, `${blanks} blank lines`).toBe(shownBlank);
    }
  });

  it("shows the blank line that holds the caret", () => {
    const doc = "a\n\nb";
    expect(render(doc)[1]!.cls).toContain("ln-collapse");
    expect(render(doc, 2)[1]!.cls).toContain("ln-empty");
  });

  it("hides heading marks, emphasis marks and link destinations", () => {
    const lines = render('## Title ##\n\nSome **bold** and [a link](http://x.test "t") and `code`.');
    expect(lines[0]).toMatchObject({ shown: "Title" });
    expect(lines[0]!.cls).toContain("ln-h2");
    expect(lines[2]!.shown).toBe("Some bold and a link and code.");
  });

  it("shows a labelled wikilink's label, and its source while the caret is inside", () => {
    const doc = "See [[Target Note|the label]] here.";
    expect(render(doc)[0]!.shown).toBe("See the label here.");
    expect(render(doc, 8)[0]!.shown).toBe(doc);
  });

  it("hides quote and bullet markers of an item in a quote, with a bullet widget and the rail", () => {
    const lines = render("> - item one\n>   more");
    expect(lines[0]!.shown).toBe("⟨bullet⟩item one");
    expect(lines[0]!.cls).toContain("ln-q1");
    expect(lines[0]!.cls).toContain("ln-list");
    expect(lines[1]!.shown).toBe("more");
  });

  it("numbers ordered items from the list's start and marks tasks", () => {
    const lines = render("3. a\n4. b\n\n- [x] done\n- [ ] open");
    expect(lines[0]!.shown).toBe("⟨ordered 3.⟩a");
    expect(lines[1]!.shown).toBe("⟨ordered 4.⟩b");
    expect(lines[3]!.shown).toBe("⟨checked⟩done");
    expect(lines[3]!.cls).toContain("ln-done");
    expect(lines[4]!.shown).toBe("⟨unchecked⟩open");
    expect([orderedLabel(28, 2), orderedLabel(4, 3), orderedLabel(7, 1), orderedLabel(0, 2)]).toEqual([
      "ab.",
      "iv.",
      "7.",
      "0.",
    ]);
  });

  it("keeps link reference definitions and setext underlines out of sight", () => {
    const lines = render("Title\n=====\n\n[x]: http://x");
    expect(lines[0]!.cls).toContain("ln-h1");
    expect(lines[0]!.cls).toContain("ln-last");
    expect(lines[1]!.cls).toContain("ln-collapse");
    expect(lines[3]!.cls).toContain("ln-collapse");
  });

  it("makes hidden syntax atomic", () => {
    const doc = "a **b** c";
    const state = EditorState.create({ doc, extensions: pieceIndexField });
    const built = buildDecorations({
      state,
      ranges: [{ from: 0, to: doc.length }],
      caretLines: new Set(),
      selection: [],
    });
    expect(built.atomic).toEqual([
      [2, 4],
      [5, 7],
    ]);
  });
});

describe("block spacing", () => {
  const chainOf = (text: string, n: number) => leavesOf(parseMarkdown(text, new Map()), 0)[n]!.chain;

  it("collapses margins to the larger, but adds them across list items", () => {
    const doc = "# H\n\npara\n\n- a\n\n  - b\n- c";
    expect(gapBetween(null, chainOf(doc, 0))).toBe(56);
    expect(gapBetween(chainOf(doc, 0), chainOf(doc, 1))).toBe(16);
    expect(gapBetween(chainOf(doc, 1), chainOf(doc, 2))).toBe(16);
    // Out of a nested list to the next top-level item: the inner list's 16
    // is trapped by the outer item, whose own 4 is then added.
    expect(gapBetween(chainOf(doc, 3), chainOf(doc, 4))).toBe(20);
  });

  it("picks the visible lines of a blank run", () => {
    expect(visibleBlankLines(3, "between")).toEqual([1]);
    expect(visibleBlankLines(5, "between")).toEqual([1, 3]);
    expect(visibleBlankLines(3, "start")).toEqual([0]);
    expect(visibleBlankLines(3, "end")).toEqual([0, 2]);
  });
});
