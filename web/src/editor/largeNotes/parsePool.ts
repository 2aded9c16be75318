// Reads a long note's chunks in workers ahead of the opening that inserts
// them, so the page's thread only turns the answers into nodes. Any doubt
// (no workers here, a worker that fails or reads with other rules, a chunk
// it could not read, an answer long overdue) leaves that chunk to the
// page's own parser, which gives the same blocks.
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

// Past this wait for one chunk the page reads it itself.
export const OVERDUE_MS = 3_000;

const defaultWorkers = () => Math.max(1, Math.min(4, Math.floor((globalThis.navigator?.hardwareConcurrency ?? 2) / 2)));

const makeWorker = (): ParseWorkerLike =>
  new Worker(new URL("./parseWorker.ts", import.meta.url), { type: "module" }) as unknown as ParseWorkerLike;

export class ChunkParsePool {
  private readonly answers = new Map<number, Answer>();
  private workers: ParseWorkerLike[] = [];
  private waitingSince: { index: number; at: number } | null = null;
  private failed = false;

  constructor(chunks: readonly string[], make: () => ParseWorkerLike = makeWorker, count = defaultWorkers()) {
    try {
      if (typeof Worker === "undefined" && make === makeWorker) throw new Error("no workers here");
      for (let i = 0; i < Math.min(count, chunks.length); i++) this.workers.push(make());
    } catch {
      this.dispose();
      return;
    }
    for (const w of this.workers) {
      w.onmessage = (e) => this.answers.set(e.data.id, e.data);
      w.onerror = (e) => this.fail("failed", (e as { message?: string })?.message ?? e);
    }
    // Round robin: the first chunks are read side by side.
    chunks.forEach((text, id) => this.workers[id % this.workers.length]!.postMessage({ id, text }));
  }

  // The blocks of chunk `index` (of the rest chunks), "pending" while its
  // worker is still reading it, or null when the page must read it itself.
  take(index: number, schema: Schema, signature: string): Node[] | "pending" | null {
    const answer = this.answers.get(index);
    this.answers.delete(index);
    if (!answer) {
      if (this.failed) return null;
      const now = performance.now();
      if (this.waitingSince?.index !== index) this.waitingSince = { index, at: now };
      return now - this.waitingSince.at > OVERDUE_MS ? null : "pending";
    }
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
    this.failed = true;
  }

  private fail(why: string, detail: unknown): void {
    logWarn(`chunk reading worker ${why}; the page reads the rest`, detail);
    this.dispose();
  }
}
