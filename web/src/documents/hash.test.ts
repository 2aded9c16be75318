import { createHash } from "node:crypto";
import { afterEach, describe, expect, it, vi } from "vitest";

// A long text with characters of one to four UTF-8 bytes.
const LONG = "é ü 漢字 🙂 plain words\n".repeat(20_000);
const sha = (text: string) => createHash("sha256").update(text, "utf8").digest("hex");

// Stands in for the hashing worker, running its own module on each message.
class InProcessWorker {
  static made = 0;
  static posted = 0;
  static fail = false;
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  constructor() {
    InProcessWorker.made++;
  }
  postMessage(data: { id: number; text: string }) {
    InProcessWorker.posted++;
    if (InProcessWorker.fail) {
      setTimeout(() => this.onerror?.(new Error("worker died")), 0);
      return;
    }
    void (async () => {
      const { digestBytes } = await import("./digest");
      const bytes = new TextEncoder().encode(data.text);
      const hash = await digestBytes(bytes);
      this.onmessage?.({ data: { id: data.id, hash, size: bytes.length } } as MessageEvent);
    })();
  }
  terminate() {}
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
  InProcessWorker.made = 0;
  InProcessWorker.posted = 0;
  InProcessWorker.fail = false;
});

describe("utf8ByteLength", () => {
  it.each([
    ["empty", ""],
    ["ASCII", "plain"],
    ["two, three and four bytes", "é 漢 🙂"],
    ["a lone high surrogate", "a\ud800b"],
    ["a lone high surrogate at the end", "a\ud800"],
    ["a lone low surrogate", "\udc00a"],
    ["reversed surrogates", "\udc00\ud800"],
  ])("counts as the encoder writes: %s", async (_name, text) => {
    const { utf8ByteLength } = await import("./hash");
    expect(utf8ByteLength(text)).toBe(new TextEncoder().encode(text).length);
  });
});

describe("computeContentHash", () => {
  it.each([
    ["without workers", false, false],
    ["in the worker", true, false],
    ["after the worker failed", true, true],
  ])("gives the SHA-256 of the UTF-8 bytes and remembers their size %s", async (_name, withWorker, fail) => {
    if (withWorker) vi.stubGlobal("Worker", InProcessWorker);
    InProcessWorker.fail = fail;
    const { computeContentHash, knownByteLength, WORKER_MIN_LENGTH } = await import("./hash");
    expect(LONG.length).toBeGreaterThan(WORKER_MIN_LENGTH);
    const [long, short] = await Promise.all([computeContentHash(LONG), computeContentHash("short é")]);
    expect(long).toBe(sha(LONG));
    expect(short).toBe(sha("short é"));
    expect(knownByteLength(long)).toBe(Buffer.byteLength(LONG, "utf8"));
    expect(knownByteLength(short)).toBe(Buffer.byteLength("short é", "utf8"));
    // Short texts never go to the worker.
    expect(InProcessWorker.made).toBe(withWorker ? 1 : 0);
    // A failed worker is not asked again.
    if (fail) expect(await computeContentHash(LONG + "x")).toBe(sha(LONG + "x"));
    expect(InProcessWorker.made).toBe(withWorker ? 1 : 0);
  });
});

describe("the hash of an unchanged long text", () => {
  it("is taken again without hashing, while other texts are hashed", async () => {
    vi.stubGlobal("Worker", InProcessWorker);
    const { computeContentHash } = await import("./hash");
    const first = await Promise.all([computeContentHash(LONG), computeContentHash(LONG)]);
    // Equal text in another string, as the save and the watcher hold it.
    expect(await computeContentHash(LONG.slice(0, -1) + "\n")).toBe(first[0]);
    expect(InProcessWorker.posted).toBe(1);
    expect(await computeContentHash(LONG + "x")).toBe(sha(LONG + "x"));
    expect(InProcessWorker.posted).toBe(2);
    expect(first).toEqual([sha(LONG), sha(LONG)]);
  });
});
