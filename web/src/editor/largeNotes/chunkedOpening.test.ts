import { afterEach, describe, expect, it } from "vitest";
import { isApplying } from "../../documents";
import { splitIntoChunks } from "../markdown/chunkSplitter";
import { createMarkdownSyncPlugin, emitMarkdownNow, syncOf } from "../markdownSyncPlugin";
import { openNote, type OpenNote } from "../test/openNote";
import { ChunkedOpening, settleOpeningOnClose } from "./chunkedOpening";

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

async function startLoading(path: string, body = longNote()) {
  const split = splitIntoChunks(body);
  expect(split.restChunks.length).toBeGreaterThan(1);
  const emitted: string[] = [];
  open = await openNote(split.firstChunk, (ctx) => [
    createMarkdownSyncPlugin(ctx, path, (md) => emitted.push(md), undefined, body),
  ]);
  const shell = document.createElement("div");
  const opening = new ChunkedOpening({
    view: open.view,
    ctx: open.ctx,
    filePath: path,
    restChunks: split.restChunks,
    shell,
    pane: () => null,
  });
  const sync = syncOf(open.view)!;
  sync.incomplete = opening;
  return { body, emitted, opening, sync, shell, view: open.view };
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
});
