import { afterEach, describe, expect, test, vi } from "vitest";
import { footnotesKey, normaliseLabel, returnFromDefinition, definitionPos } from "./footnotes";
import { caretAt, richEditor, type, type TestEditor } from "./test/richEditor";

let ed: TestEditor | null = null;
afterEach(async () => {
  await ed?.destroy();
  ed = null;
  vi.useRealTimers();
});

function refPositions(e: TestEditor): number[] {
  const out: number[] = [];
  e.view.state.doc.descendants((n, pos) => {
    if (n.type.name === "footnote_reference") out.push(pos);
    return true;
  });
  return out;
}

function clickRef(e: TestEditor, pos: number) {
  const node = e.view.state.doc.nodeAt(pos)!;
  const event = new MouseEvent("click", { button: 0 });
  return e.view.someProp("handleClickOn", (f) => f(e.view, pos, node, pos, event, true));
}

describe("footnotes", () => {
  test.each([
    ["Note", "note"],
    ["  My\t\nLabel ", "my label"],
  ])("label %j compares as %j", (a, b) => expect(normaliseLabel(a)).toBe(b));

  test("a reference whose definition is removed is marked missing, and defining it again clears it", async () => {
    ed = await richEditor("a[^1] b[^2]\n\n[^1]: one\n\n[^2]: two\n");
    const view = ed.view;
    const sups = () =>
      [...view.dom.querySelectorAll('sup[data-type="footnote_reference"]')].map((s) => s.getAttribute("data-missing"));
    expect(sups()).toEqual([null, null]);
    const def = definitionPos(view.state.doc, "2");
    const node = view.state.doc.nodeAt(def)!;
    view.dispatch(view.state.tr.delete(def, def + node.nodeSize));
    expect(sups()).toEqual([null, "true"]);
    view.dispatch(view.state.tr.insert(view.state.doc.content.size, node));
    expect(sups()).toEqual([null, null]);
  });

  test("a reference typed later is checked too", async () => {
    ed = await richEditor("a[^1]\n\n[^1]: one\n\nend\n");
    caretAt(ed.view, "end");
    ed.view.dispatch(
      ed.view.state.tr.replaceSelectionWith(ed.view.state.schema.nodes.footnote_reference!.create({ label: "zz" })),
    );
    expect(ed.view.dom.querySelectorAll('sup[data-missing="true"]').length).toBe(1);
  });

  test("clicking a reference arrives at its definition; returning goes back to that same reference, not the first", async () => {
    ed = await richEditor("first[^n] second[^N]\n\n[^n]: the note\n");
    const [, second] = refPositions(ed);
    expect(clickRef(ed, second!)).toBe(true);
    const def = definitionPos(ed.view.state.doc, "n");
    expect(ed.view.state.selection.$from.node(1)).toBe(ed.view.state.doc.nodeAt(def));
    expect(ed.view.dom.querySelector(".footnote-arrived")).toBeTruthy();
    expect(returnFromDefinition(ed.view, def)).toBe(true);
    expect(ed.view.state.selection.from).toBe(second! + 1);
    expect(ed.view.dom.querySelector(".footnote-returned")).toBeTruthy();
    expect(ed.view.dom.querySelector(".footnote-arrived")).toBeNull();
    caretAt(ed.view, "first");
    expect(ed.view.dom.querySelector(".footnote-returned")).toBeNull();
  });

  test("without a remembered origin, return goes to the first reference", async () => {
    ed = await richEditor("first[^n] second[^n]\n\n[^n]: the note\n");
    const [first] = refPositions(ed);
    expect(returnFromDefinition(ed.view, definitionPos(ed.view.state.doc, "n"))).toBe(true);
    expect(ed.view.state.selection.from).toBe(first! + 1);
    expect(footnotesKey.getState(ed.view.state)!.returned).toBe(first);
  });

  test("hovering a reference shows its definition after 300 ms, with images as their alt text; typing hides it", async () => {
    ed = await richEditor("see[^n]\n\n[^n]: a ![pic](p.png) note\n");
    vi.useFakeTimers();
    const sup = ed.view.dom.querySelector('sup[data-type="footnote_reference"]')!;
    sup.dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
    vi.advanceTimersByTime(299);
    expect(document.querySelector(".footnote-card")).toBeNull();
    vi.advanceTimersByTime(1);
    const card = document.querySelector(".footnote-card")!;
    expect(card.getAttribute("role")).toBe("tooltip");
    expect(card.textContent).toBe("a pic note");
    expect(card.querySelector("img")).toBeNull();
    caretAt(ed.view, "see");
    type(ed.view, "x");
    expect(document.querySelector(".footnote-card")).toBeNull();
  });
});
