import { undo } from "@milkdown/kit/prose/history";
import { afterEach, describe, expect, it } from "vitest";
import { beginApply, endApply } from "../documents";
import { createMarkdownSyncPlugin, emitMarkdownNow, markdownOf, SOURCE_RESET, syncOf } from "./markdownSyncPlugin";
import { openNote, readFixture, type OpenNote } from "./test/openNote";

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));
let open: OpenNote | null = null;
afterEach(async () => {
  await open?.destroy();
  open = null;
});

async function openWithSync(text: string, path = "/w/note.md") {
  const emitted: string[] = [];
  const body = text;
  open = await openNote(text, (ctx) => [
    createMarkdownSyncPlugin(ctx, path, (md) => emitted.push(md), undefined, body),
  ]);
  return { emitted, view: open.view };
}

describe("markdown sync", () => {
  it("seeds without emitting, emits an edit after the debounce, and undo emits the original", async () => {
    const text = readFixture("bullets.md");
    const { emitted, view } = await openWithSync(text);
    await wait(450);
    expect(emitted).toEqual([]);
    expect(syncOf(view)!.seeded).toBe(true);
    view.dispatch(view.state.tr.insertText("New ", 1));
    await wait(100);
    expect(emitted).toEqual([]);
    await wait(200);
    expect(emitted).toEqual(["New " + text]);
    expect(syncOf(view)!.lastSave).toBe("per-block");
    undo(view.state, view.dispatch);
    await wait(300);
    expect(emitted[1]).toBe(text);
  });

  it("an edit before seeding emits the seeded text at once", async () => {
    const { emitted, view } = await openWithSync("Alpha.\n\nBeta.\n");
    view.dispatch(view.state.tr.insertText("X", 1));
    await wait(450);
    expect(emitted).toEqual(["XAlpha.\n\nBeta.\n"]);
  });

  it("emitMarkdownNow emits the current text even when unchanged, and waits while the file is applied", async () => {
    const { emitted, view } = await openWithSync("Alpha.\n");
    await wait(450);
    beginApply("/w/note.md");
    view.dispatch(view.state.tr.insertText("Y", 1));
    expect(emitMarkdownNow(view)).toBe(false);
    await wait(300);
    expect(emitted).toEqual([]);
    endApply("/w/note.md");
    await wait(300);
    expect(emitted).toEqual(["YAlpha.\n"]);
    expect(emitMarkdownNow(view)).toBe(true);
    expect(emitted).toEqual(["YAlpha.\n", "YAlpha.\n"]);
    expect(markdownOf(view)).toBe("YAlpha.\n");
  });

  it("a source reset is not echoed back", async () => {
    const { emitted, view } = await openWithSync("Old text.\n");
    await wait(450);
    const next = "New text from disk.\n\n- a\n";
    const parsed = open!.ctx.get((await import("@milkdown/kit/core")).parserCtx)(next);
    const tr = view.state.tr
      .replaceWith(0, view.state.doc.content.size, parsed.content)
      .setMeta(SOURCE_RESET, next)
      .setMeta("addToHistory", false);
    view.dispatch(tr);
    await wait(300);
    expect(emitted).toEqual([]);
    view.dispatch(view.state.tr.insertText("!", 1));
    await wait(300);
    expect(emitted).toEqual(["!New text from disk.\n\n- a\n"]);
  });

  it("destroying with a pending edit emits it", async () => {
    const { emitted, view } = await openWithSync("Alpha.\n");
    await wait(450);
    view.dispatch(view.state.tr.insertText("Z", 1));
    await open!.destroy();
    open = null;
    expect(emitted).toEqual(["ZAlpha.\n"]);
  });
});

describe("emit delay", () => {
  it("is 900 ms for documents of size 80,000 or more", async () => {
    const big = Array.from({ length: 2200 }, (_, i) => `Paragraph ${i} with some words in it.`).join("\n\n") + "\n";
    const { emitted, view } = await openWithSync(big);
    expect(view.state.doc.content.size).toBeGreaterThanOrEqual(80_000);
    await wait(450);
    view.dispatch(view.state.tr.insertText("Q", 1));
    await wait(500);
    expect(emitted).toEqual([]);
    await wait(700);
    expect(emitted).toEqual(["Q" + big]);
  });
});

describe("statistics deltas", () => {
  it("count the words and characters one transaction changed", async () => {
    const { transactionStatsDelta } = await import("./markdownSyncPlugin");
    open = await openNote("Alpha beta.\n");
    const { state } = open.view;
    expect(transactionStatsDelta(state.tr.insertText(" gamma", 11))).toEqual({ words: 1, characters: 6 });
    expect(transactionStatsDelta(state.tr.delete(1, 7))).toEqual({ words: -1, characters: -6 });
  });
});
