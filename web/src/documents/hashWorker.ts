// The hashing worker: {id, text} in, {id, hash, size} out, no state kept.
import { digestBytes } from "./digest";

self.onmessage = (event: MessageEvent<{ id: number; text: string }>) => {
  const { id, text } = event.data;
  const bytes = new TextEncoder().encode(typeof text === "string" ? text : "");
  void digestBytes(bytes).then(
    (hash) => self.postMessage({ id, hash, size: bytes.length }),
    () => self.postMessage({ id, hash: null, size: bytes.length }),
  );
};
