import { TextSelection } from "@milkdown/kit/prose/state";
import { afterEach, describe, expect, it } from "vitest";
import { openNote, type OpenNote } from "../test/openNote";
import { blockWindowKey, createBlockWindowPlugin, keepTarget, sweepBlocks } from "./blockWindow";
import { HeightLedger } from "./heightLedger";

let open: OpenNote | null = null;
afterEach(async () => {
  await open?.destroy();
  open = null;
});

describe("height ledger", () => {
  it("estimates from seed rates, then from measured samples", async () => {
    open = await openNote("```\na\nb\nc\n```\n\n- x\n- y\n\n| h |\n| - |\n| 1 |\n\nText.\n");
    const [code, list, table, para] = [0, 1, 2, 3].map((i) => open!.view.state.doc.child(i));
    const ledger = new HeightLedger();
    expect(ledger.estimate(code!)).toBeCloseTo(3 * 20.3 + 34);
    expect(ledger.estimate(list!)).toBe(56);
    expect(ledger.estimate(table!)).toBe(2 * 37 + 40);
    expect(ledger.estimate(para!)).toBe(32);
    for (const h of [10, 50, 60]) ledger.record(para!.type.create(null, para!.type.schema.text(`p${h}`)), h);
    expect(ledger.estimate(para!)).toBe(50);
    ledger.record(para!, 900);
    expect(ledger.estimate(para!)).toBe(900);
    // Samples clamp to [24, 640] when taken from the type's median.
    const other = para!.type.create(null, para!.type.schema.text("other"));
    for (const h of [5000, 6000, 7000]) ledger.record(para!.type.create(null, para!.type.schema.text(`q${h}`)), h);
    expect(ledger.estimate(other)).toBe(640);
  });
});

describe("block window", () => {
  const note = Array.from({ length: 300 }, (_, i) => `Paragraph ${i}.`).join("\n\n") + "\n";

  it("draws blocks outside the window as placeholders and keeps the caret's block drawn", async () => {
    open = await openNote(note, () => [createBlockWindowPlugin({ isLong: () => true, pane: () => null })]);
    const { view } = open;
    view.dispatch(view.state.tr.setMeta(blockWindowKey, { window: [0, 128] }));
    const placeholders = () => view.dom.querySelectorAll(".lirn-block-placeholder");
    expect(placeholders().length).toBe(300 - 128);
    expect(view.dom.children[200]!.getAttribute("data-block-type")).toBe("paragraph");
    // The caret's block is the island.
    let pos = 0;
    view.state.doc.forEach((_n, offset, i) => {
      if (i === 200) pos = offset + 1;
    });
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)));
    expect(blockWindowKey.getState(view.state)!.island).toBe(200);
    expect(view.dom.children[200]!.classList.contains("lirn-block-placeholder")).toBe(false);
    expect(view.dom.children[200]!.textContent).toBe("Paragraph 200.");
    // Forced near and dropping the window draw everything again.
    view.dispatch(view.state.tr.setMeta(blockWindowKey, { forceNear: [250] }));
    expect(view.dom.children[250]!.textContent).toBe("Paragraph 250.");
    view.dispatch(view.state.tr.setMeta(blockWindowKey, { window: null }));
    expect(placeholders().length).toBe(0);
  });

  it("placeholders keep the document's text intact for edits elsewhere", async () => {
    open = await openNote(note, () => [createBlockWindowPlugin({ isLong: () => true, pane: () => null })]);
    const { view } = open;
    view.dispatch(view.state.tr.setMeta(blockWindowKey, { window: [0, 10] }));
    view.dispatch(view.state.tr.insertText("X", 1));
    expect(view.dom.children[0]!.textContent).toBe("XParagraph 0.");
    expect(view.state.doc.childCount).toBe(300);
    expect(view.state.doc.child(299).textContent).toBe("Paragraph 299.");
  });

  it("a list or quote drawn after the window moved shows its items' text", async () => {
    const nested = `${note}\n- item one\n- item two\n\n> quoted *words*\n\nThe end.\n`;
    open = await openNote(nested, () => [createBlockWindowPlugin({ isLong: () => true, pane: () => null })]);
    const { view } = open;
    view.dispatch(view.state.tr.setMeta(blockWindowKey, { window: [0, 10] }));
    expect(view.dom.children[300]!.classList.contains("lirn-block-placeholder")).toBe(true);
    view.dispatch(view.state.tr.setMeta(blockWindowKey, { window: [290, 302] }));
    for (const i of [300, 301]) {
      expect(view.dom.children[i]!.querySelector(".lirn-block-placeholder")).toBeNull();
      expect(view.dom.children[i]!.textContent).toBe(view.state.doc.child(i).textContent);
    }
    expect(view.dom.children[100]!.classList.contains("lirn-block-placeholder")).toBe(true);
  });
});

describe("window moves", () => {
  it.each([
    { name: "no recent scroll keeps the target", target: [300, 400], old: [200, 330], recent: false, want: [300, 400] },
    { name: "old blocks within reach stay", target: [300, 400], old: [200, 330], recent: true, want: [200, 400] },
    {
      name: "only 128 blocks of the old window stay",
      target: [300, 400],
      old: [0, 330],
      recent: true,
      want: [172, 400],
    },
    {
      name: "an old window out of reach is not kept",
      target: [300, 400],
      old: [0, 100],
      recent: true,
      want: [300, 400],
    },
    { name: "kept after the target too", target: [0, 100], old: [50, 500], recent: true, want: [0, 228] },
  ] as const)("$name", ({ target, old, recent, want }) => {
    expect(keepTarget([...target], [...old], recent)).toEqual(want);
  });

  it("a sweep checks at most 200 blocks from its cursor and picks at most 32", () => {
    const all = sweepBlocks(1000, 990, () => true);
    expect(all.blocks).toHaveLength(32);
    expect(all.blocks.slice(0, 11)).toEqual([990, 991, 992, 993, 994, 995, 996, 997, 998, 999, 0]);
    const few = sweepBlocks(1000, 100, (i) => i % 50 === 0);
    expect(few.blocks).toEqual([100, 150, 200, 250]);
    expect(few.cursor).toBe(300);
    expect(sweepBlocks(0, 7, () => true)).toEqual({ blocks: [], cursor: 0 });
  });
});
