// The chunk reading worker: {id, text} in, {id, json | error, signature}
// out, json being the chunk's top-level blocks as ProseMirror JSON.
import { createHeadlessParser } from "./headlessParser";

const reader = createHeadlessParser();

self.onmessage = (event: MessageEvent<{ id: number; text: string }>) => {
  const { id, text } = event.data;
  void reader.then(
    ({ parse, signature }) => {
      try {
        self.postMessage({ id, signature, json: JSON.stringify(parse(text).content.toJSON()) });
      } catch (error) {
        self.postMessage({ id, signature, error: String(error) });
      }
    },
    (error: unknown) => self.postMessage({ id, signature: "", error: String(error) }),
  );
};
