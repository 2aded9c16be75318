import { parserCtx, remarkPluginsCtx, schemaCtx } from "@milkdown/kit/core";
import type { Node } from "@milkdown/kit/prose/model";
import { afterEach, describe, expect, it } from "vitest";
import { splitIntoChunks } from "../markdown/chunkSplitter";
import { readNote } from "../markdown/noteCodec";
import { fixtureNames, openNote, readFixture, type OpenNote } from "../test/openNote";
import { createHeadlessParser, parserSignature, type HeadlessParser } from "./headlessParser";
import { ChunkParsePool, type ParseWorkerLike } from "./parsePool";

let open: OpenNote | null = null;
afterEach(async () => {
  await open?.destroy();
  open = null;
});

const blocksOf = (doc: Node) => {
  const out: Node[] = [];
  doc.forEach((n) => out.push(n));
  return out;
};

// A worker run in this thread: the worker's own reading, answered later.
function inThread(reader: Promise<HeadlessParser>, log: string[] = []): () => ParseWorkerLike {
  return () => {
    const w: ParseWorkerLike = {
      onmessage: null,
      onerror: null,
      terminate: () => log.push("terminated"),
      postMessage: ({ id, text }) =>
        void reader.then(({ parse, signature }) =>
          setTimeout(() =>
            w.onmessage?.({
              data: { id, signature, json: JSON.stringify(parse(text).content.toJSON()) },
            } as MessageEvent),
          ),
        ),
    };
    return w;
  };
}

// Takes chunk `index` once the workers had time to answer.
async function taken(pool: ChunkParsePool, index: number, o: OpenNote): Promise<Node[] | null> {
  const signature = parserSignature(o.ctx.get(schemaCtx), o.ctx.get(remarkPluginsCtx).length);
  await new Promise((r) => setTimeout(r, 50));
  return pool.take(index, o.ctx.get(schemaCtx), signature);
}

describe("chunks read in workers", () => {
  it("give the editor's own blocks for every fixture and for a long note's chunks", async () => {
    const reader = createHeadlessParser();
    open = await openNote("");
    const parse = open.ctx.get(parserCtx);
    const long = Array.from({ length: 1500 }, (_, i) =>
      i % 20 === 0
        ? `## Section ${i}\n\n`
        : `Paragraph ${i} with *some* text, __bold__, \`code\`, <https://x.test/${i}> and www.example.com &amp; &notit; words.\n\n`,
    ).join("");
    const chunks = [...fixtureNames().map((f) => readNote(readFixture(f)).body), ...splitIntoChunks(long).restChunks];
    await reader;
    const pool = new ChunkParsePool(chunks, inThread(reader), 3);
    for (const [i, text] of chunks.entries()) {
      const got = await taken(pool, i, open);
      const want = blocksOf(parse(text));
      expect(got, `chunk ${i}`).not.toBeNull();
      expect(got!.map((b) => b.toJSON())).toEqual(want.map((b) => b.toJSON()));
      expect(got!.every((b, j) => b.eq(want[j]!))).toBe(true);
    }
    pool.dispose();
  });

  it("leave a chunk to the page when the worker fails, reads with other rules or has not answered", async () => {
    const reader = createHeadlessParser();
    await reader;
    open = await openNote("");
    const log: string[] = [];
    const failing = () => {
      const w = inThread(reader, log)();
      w.postMessage = () => setTimeout(() => w.onerror?.(new Error("boom")));
      return w;
    };
    expect(await taken(new ChunkParsePool(["a\n"], failing, 1), 0, open)).toBeNull();
    expect(log).toContain("terminated");

    const other = () => {
      const w = inThread(reader)();
      w.postMessage = ({ id }) =>
        setTimeout(() => w.onmessage?.({ data: { id, signature: "other", json: "[]" } } as MessageEvent));
      return w;
    };
    expect(await taken(new ChunkParsePool(["a\n"], other, 1), 0, open)).toBeNull();

    // Taken before its answer: read here; the late answer is dropped, the next one used.
    const pool = new ChunkParsePool(["a\n", "b\n"], inThread(reader), 1);
    const schema = open.ctx.get(schemaCtx);
    const signature = parserSignature(schema, open.ctx.get(remarkPluginsCtx).length);
    expect(pool.take(0, schema, signature)).toBeNull();
    expect((await taken(pool, 1, open))?.map((b) => b.textContent)).toEqual(["b"]);
  });
});
