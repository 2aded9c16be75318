import { remarkCtx } from "@milkdown/kit/core";
import { afterEach, describe, expect, it } from "vitest";
import { isApplying } from "../../documents";
import { splitIntoChunks } from "../markdown/chunkSplitter";
import { createMarkdownSyncPlugin, emitMarkdownNow, syncOf } from "../markdownSyncPlugin";
import { openNote, type OpenNote } from "../test/openNote";
import { ChunkedOpening, HYDRATION_META, settleOpeningOnClose, type PartialBody } from "./chunkedOpening";

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));
let open: OpenNote | null = null;
afterEach(async () => {
  await open?.destroy();
  open = null;
});

function longNote(size = 40_000): string {
  const parts: string[] = [];
  for (let i = 0, n = 0; n < size; i++) {
    const p = i % 10 === 0 ? `## Part ${i}\n\n` : `Paragraph ${i} with *emphasis* and some words.\n\n`;
    parts.push(p);
    n += p.length;
  }
  return parts.join("");
}

// Past 80,000 characters an edit is checked by reading its region only.
async function startLoading(
  path: string,
  text: string | number = 40_000,
  onUnreadable?: (error: unknown, partial: PartialBody) => void,
) {
  const body = typeof text === "number" ? longNote(text) : text;
  const split = splitIntoChunks(body);
  expect(split.restChunks.length).toBeGreaterThan(1);
  const emitted: string[] = [];
  open = await openNote(split.firstChunk, (ctx) => [
    createMarkdownSyncPlugin(ctx, path, (md) => emitted.push(md), undefined, body),
  ]);
  const shell = document.createElement("div");
  // What the remark reader is given, by length: the whole body is never read again.
  const remark = open.ctx.get(remarkCtx);
  const read = remark.parse.bind(remark);
  const parsed: number[] = [];
  remark.parse = ((file: string) => (parsed.push(String(file).length), read(file))) as typeof remark.parse;
  const sync = syncOf(open.view)!;
  // As the rich editor wires it.
  const opening: ChunkedOpening = new ChunkedOpening({
    view: open.view,
    ctx: open.ctx,
    filePath: path,
    firstChunk: split.firstChunk,
    restChunks: split.restChunks,
    shell,
    pane: () => null,
    onDone: () => {
      sync.incomplete = null;
      const r = opening.readings();
      if (r) sync.seedFromOpening(r);
    },
    onUnreadable,
  });
  sync.incomplete = opening;
  return { body, emitted, opening, sync, shell, view: open.view, parsed };
}

describe("chunked opening", () => {
  it("a character typed in a loaded chunk's line with literal markers and brackets changes that line only", async () => {
    const line = "Note the **Difference of unknown[]) and *stars and [brackets here.";
    const body = longNote(120_000).replace("Paragraph 1201 with *emphasis* and some words.", line);
    expect(body).toContain(line);
    const { emitted, opening, sync, view } = await startLoading("/w/e.md", body);
    for (let i = 0; i < 400 && !opening.done; i++) await wait(20);
    for (let i = 0; i < 400 && !sync.seeded; i++) await wait(20);
    expect(sync.seeded).toBe(true);
    let at = -1;
    view.state.doc.forEach((node, pos) => {
      if (node.textContent.startsWith("Note the **Difference")) at = pos + node.nodeSize - 1;
    });
    view.dispatch(view.state.tr.insertText("Z", at));
    expect(emitMarkdownNow(view)).toBe(true);
    expect(emitted[emitted.length - 1]).toBe(body.replace(line, line + "Z"));
    expect(sync.lastSave).toBe("per-block");
  });

  it("loads every chunk, publishes its progress, ends the apply state and writes nothing", async () => {
    const { body, emitted, opening, shell, view } = await startLoading("/w/a.md");
    expect(isApplying("/w/a.md")).toBe(true);
    expect(Number(shell.dataset.hydratedFraction)).toBeLessThan(1);
    for (let i = 0; i < 200 && !opening.done; i++) await wait(20);
    expect(opening.done).toBe(true);
    expect(shell.dataset.hydratedFraction).toBeUndefined();
    expect(isApplying("/w/a.md")).toBe(false);
    expect(view.state.doc.textContent).toContain("Paragraph 1 ");
    expect(
      view.state.doc.lastChild!.textContent === ""
        ? view.state.doc.child(view.state.doc.childCount - 2).textContent
        : view.state.doc.lastChild!.textContent,
    ).toBe(body.trim().split("\n").pop()!.replace(/\*/g, ""));
    await wait(700);
    expect(emitted).toEqual([]);
  });

  it("seeds the block map from the chunks it read: no second reading of the body, edits save per block", async () => {
    const { body, emitted, opening, sync, view, parsed } = await startLoading("/w/e.md", 90_000);
    for (let i = 0; i < 200 && !opening.done; i++) await wait(20);
    expect(opening.done).toBe(true);
    expect(sync.seeded).toBe(true);
    expect(sync.map?.blocks.length).toBeGreaterThan(100);
    expect(Math.max(...parsed)).toBeLessThan(body.length / 2);
    const end = view.state.doc.content.size - (view.state.doc.lastChild!.content.size === 0 ? 3 : 1);
    view.dispatch(view.state.tr.insertText(" tail", end));
    expect(emitMarkdownNow(view)).toBe(true);
    expect(emitted).toEqual([body.replace(/\n\n$/, " tail\n\n")]);
    expect(sync.lastSave).toBe("per-block");
    expect(Math.max(...parsed)).toBeLessThan(body.length / 2);
  });

  it("an edit during loading is saved once the note is complete, without reading the body again", async () => {
    const { body, emitted, opening, view, parsed } = await startLoading("/w/f.md", 90_000);
    view.dispatch(view.state.tr.insertText("Mine ", 1));
    for (let i = 0; i < 200 && !opening.done; i++) await wait(20);
    for (let i = 0; i < 100 && emitted.length === 0; i++) await wait(20);
    expect(emitted).toEqual([body.replace("## Part 0", "## Mine Part 0")]);
    expect(Math.max(...parsed)).toBeLessThan(body.length / 2);
  });

  it("closing mid-load without edits stops and ends the apply state", async () => {
    const { emitted, opening, sync } = await startLoading("/w/b.md");
    settleOpeningOnClose(opening, sync.userEdited);
    expect(isApplying("/w/b.md")).toBe(false);
    sync.destroy();
    expect(emitted).toEqual([]);
  });

  it("closing mid-load after an edit saves the whole note with the edit", async () => {
    const { body, emitted, opening, sync, view } = await startLoading("/w/c.md");
    view.dispatch(view.state.tr.insertText("Mine ", 1));
    settleOpeningOnClose(opening, sync.userEdited);
    expect(isApplying("/w/c.md")).toBe(false);
    sync.destroy();
    expect(emitted[emitted.length - 1]).toBe(body.replace("## Part 0", "## Mine Part 0"));
  });

  it("the quit flush during loading completes the note before emitting, never a partial one", async () => {
    const { body, emitted, view } = await startLoading("/w/d.md");
    expect(emitMarkdownNow(view)).toBe(false);
    expect(emitted).toEqual([]);
    view.dispatch(view.state.tr.insertText("Mine ", 1));
    expect(emitMarkdownNow(view)).toBe(true);
    expect(emitted).toEqual([body.replace("## Part 0", "## Mine Part 0")]);
    expect(isApplying("/w/d.md")).toBe(false);
  });

  // The view throws on the second insert, before or after its state took it.
  // Batches grow with the document and with how much a quick machine reads in
  // one step, so the note is large enough that a second insert never holds
  // all of the rest.
  it.each([
    ["before the document took the blocks", false],
    ["after the document took them", true],
  ])(
    "an insert that throws %s stops the opening, the partial body saying what it holds",
    async (_, took) => {
      const path = took ? "/w/f.md" : "/w/e.md";
      let partial: PartialBody | null = null;
      const { body, emitted, opening, view } = await startLoading(path, 480_000, (_e, p) => (partial = p));
      const dispatch = view.dispatch.bind(view);
      let inserts = 0;
      view.dispatch = (tr) => {
        if (!tr.getMeta(HYDRATION_META) || ++inserts < 2) return dispatch(tr);
        if (took) dispatch(tr);
        throw new Error("drawing failed");
      };
      for (let i = 0; i < 3000 && !partial; i++) await wait(20);
      const got = partial as PartialBody | null;
      expect(got).not.toBeNull();
      expect(opening.failed && !opening.done).toBe(true);
      expect(isApplying(path)).toBe(false);
      expect(got!.read + got!.rest).toBe(body);
      // The document ends where `read` ends, and `rest` starts after it.
      let lastText = "";
      view.state.doc.forEach((n) => {
        if (n.textContent) lastText = n.textContent;
      });
      const n = Number(/(\d+)/.exec(lastText)![1]);
      expect(got!.read.trimEnd().endsWith(lastText.replace("emphasis", "*emphasis*"))).toBe(true);
      expect(got!.rest).toMatch(new RegExp(`^(## Part|Paragraph) ${n + 1}\\b`));
      // The partial document is never emitted, even when asked for.
      view.dispatch(view.state.tr.insertText("Mine ", 1));
      expect(emitMarkdownNow(view)).toBe(false);
      await wait(700);
      expect(emitted).toEqual([]);
    },
    120_000,
  );
});
