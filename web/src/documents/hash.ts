// SHA-256 of a text's UTF-8 bytes as 64 lower-case hex digits; long texts are
// encoded and hashed in a worker.
import { digestBytes } from "./digest";

export { sha256HexSync } from "./digest";

// The UTF-8 size of texts hashed lately, by hash: a save compares the disk's
// size with its baseline's without encoding the whole text again.
const sizes = new Map<string, number>();
const SIZES_KEPT = 16;

function noteSize(hash: string, size: number): void {
  sizes.delete(hash);
  sizes.set(hash, size);
  while (sizes.size > SIZES_KEPT) sizes.delete(sizes.keys().next().value!);
}

export const knownByteLength = (hash: string): number | undefined => sizes.get(hash);

// Remembers the UTF-8 size of a text whose hash came from elsewhere (the
// native side's answer to a write).
export const noteByteLength = (hash: string, size: number): void => noteSize(hash, size);

// The UTF-8 size of a text, counted without encoding a copy of it (lone
// surrogates count as the replacement character the encoder writes).
export function utf8ByteLength(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d < 0xe000) {
        n += 4;
        i++;
      } else n += 3;
    } else n += 3;
  }
  return n;
}

// Encoding a long text takes the page's thread long enough to hold up typing:
// from this length on the hashing worker does it.
export const WORKER_MIN_LENGTH = 256 * 1024;

type HashWorker = Pick<Worker, "postMessage" | "terminate"> & {
  onmessage: ((e: MessageEvent) => void) | null;
  onerror: ((e: unknown) => void) | null;
};
let worker: HashWorker | null = null;
let workerFailed = false;
let nextId = 1;
const waiting = new Map<number, (answer: { hash: string | null; size: number } | null) => void>();

function hashWorker(): HashWorker | null {
  if (worker || workerFailed) return worker;
  try {
    if (typeof Worker === "undefined") throw new Error("no workers here");
    worker = new Worker(new URL("./hashWorker.ts", import.meta.url), { type: "module" }) as HashWorker;
  } catch {
    workerFailed = true;
    return null;
  }
  worker.onmessage = (e: MessageEvent<{ id: number; hash: string | null; size: number }>) => {
    const done = waiting.get(e.data.id);
    waiting.delete(e.data.id);
    done?.({ hash: e.data.hash, size: e.data.size });
  };
  worker.onerror = () => {
    // What was sent to it is hashed here instead.
    workerFailed = true;
    worker?.terminate();
    worker = null;
    for (const done of waiting.values()) done(null);
    waiting.clear();
  };
  return worker;
}

function hashElsewhere(text: string): Promise<string | null> {
  const w = hashWorker();
  if (!w) return Promise.resolve(null);
  const id = nextId++;
  const answer = new Promise<{ hash: string | null; size: number } | null>((resolve) => waiting.set(id, resolve));
  try {
    w.postMessage({ id, text });
  } catch {
    waiting.delete(id);
    return Promise.resolve(null);
  }
  return answer.then((a) => {
    if (!a?.hash) return null;
    noteSize(a.hash, a.size);
    return a.hash;
  });
}

// The last long texts hashed: a save, the watcher's check after it and the
// baseline all ask for the same text's hash, usually the same string.
const recent: { text: string; hash: Promise<string> }[] = [];
const RECENT_KEPT = 2;

export function computeContentHash(text: string): Promise<string> {
  if (text.length < WORKER_MIN_LENGTH) return hashHere(text);
  const known = recent.find((r) => r.text === text);
  if (known) return known.hash;
  const hash = hashElsewhere(text).then((h) => h ?? hashHere(text));
  recent.unshift({ text, hash });
  recent.length = Math.min(recent.length, RECENT_KEPT);
  void hash.catch(() => {
    const at = recent.findIndex((r) => r.hash === hash);
    if (at >= 0) recent.splice(at, 1);
  });
  return hash;
}

async function hashHere(text: string): Promise<string> {
  const bytes = new TextEncoder().encode(text);
  const hash = await digestBytes(bytes);
  noteSize(hash, bytes.length);
  return hash;
}
