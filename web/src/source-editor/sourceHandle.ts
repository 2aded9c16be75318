// How a data view drives its source editor: read the text, replace a range,
// replace everything.
import { createContext } from "react";

export interface SourceHandle {
  readText(): string;
  replace(from: number, length: number, text: string): void;
  replaceAll(text: string): void;
}

export type SourceDescriptor =
  | { kind: "csv"; delimiter: string; header: boolean }
  | { kind: "json" }
  | { kind: "jsonl"; measure?: "log" }
  | { kind: "text" };

export const SourceHandleContext = createContext<((handle: SourceHandle | null) => void) | null>(null);
