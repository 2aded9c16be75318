// The counting worker: {id, markdown} in, {id, stats} out, no state kept.
import { countDocument } from "./wordCount";

self.onmessage = (event: MessageEvent<{ id: number; markdown: string }>) => {
  const { id, markdown } = event.data;
  self.postMessage({ id, stats: countDocument(typeof markdown === "string" ? markdown : "") });
};
