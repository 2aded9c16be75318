// Reads a long note's chunks in workers ahead of the opening that inserts
// them, so the page's thread only turns the answers into nodes once the
// workers are ahead of it. Any doubt (no workers here, a worker that fails
// or reads with other rules, a chunk it could not read, an answer not there
// yet) leaves that chunk to the page's own parser, which gives the same
// blocks.
import { Node, type Schema } from "@milkdown/kit/prose/model";
import { logWarn } from "../../shared/log";

export interface ParseWorkerLike {
  postMessage(message: { id: number; text: string }): void;
  terminate(): void;
  onmessage: ((e: MessageEvent<Answer>) => void) | null;
  onerror: ((e: unknown) => void) | null;
}

interface Answer {
  id: number;
  signature: string;
  json?: string;
  error?: string;
}

const defaultWorkers = () => Math.max(1, Math.min(4, Math.floor((globalThis.navigator?.hardwareConcurrency ?? 2) / 2)));

const makeWorker = (): ParseWorkerLike =>
  new Worker(new URL("./parseWorker.ts", import.meta.url), { type: "module" }) as unknown as ParseWorkerLike;

export class ChunkParsePool {
  private readonly answers = new Map<number, Answer>();
  private workers: ParseWorkerLike[] = [];
  // Answers for chunks before this one are no longer wanted.
  private wanted = 0;

  constructor(chunks: readonly string[], make: () => ParseWorkerLike = makeWorker, count = defaultWorkers()) {
    try {
      if (typeof Worker === "undefined" && make === makeWorker) throw new Error("no workers here");
      for (let i = 0; i < Math.min(count, chunks.length); i++) this.workers.push(make());
    } catch {
      this.dispose();
      return;
    }
    for (const w of this.workers) {
      w.onmessage = (e) => {
        if (e.data.id >= this.wanted) this.answers.set(e.data.id, e.data);
      };
      w.onerror = (e) => this.fail("failed", (e as { message?: string })?.message ?? e);
    }
    // Round robin: the first chunks are read side by side.
    chunks.forEach((text, id) => this.workers[id % this.workers.length]!.postMessage({ id, text }));
  }

  // The blocks of chunk `index` (of the rest chunks), or null when the
  // page must read it itself. Chunks are taken in order.
  take(index: number, schema: Schema, signature: string): Node[] | null {
    for (let i = this.wanted; i <= index; i++) if (i !== index) this.answers.delete(i);
    this.wanted = index + 1;
    const answer = this.answers.get(index);
    this.answers.delete(index);
    if (!answer) return null;
    if (answer.signature !== signature) {
      this.fail("reads with other rules", answer.signature || answer.error);
      return null;
    }
    if (answer.json === undefined) return null;
    try {
      return (JSON.parse(answer.json) as unknown[]).map((j) => Node.fromJSON(schema, j as never));
    } catch {
      return null;
    }
  }

  dispose(): void {
    for (const w of this.workers) w.terminate();
    this.workers = [];
    this.answers.clear();
  }

  private fail(why: string, detail: unknown): void {
    logWarn(`chunk reading worker ${why}; the page reads the rest`, detail);
    this.dispose();
  }
}
