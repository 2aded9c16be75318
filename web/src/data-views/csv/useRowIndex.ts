// The row index of the shown text: built in a worker for large files, and
// after an edit updated from the previous index instead of rescanned.
import { useEffect, useMemo, useRef, useState } from "react";
import { logWarn } from "../../shared/log";
import { diffTexts } from "../undo";
import { buildRowIndex, updateRowIndex, type CsvRowIndex } from "./rowIndex";

const WORKER_THRESHOLD = 2_000_000;

interface Indexed {
  text: string;
  delimiter: string;
  index: CsvRowIndex;
  partial: boolean;
}

let worker: Worker | null | undefined;
let nextId = 1;

function indexWorker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker =
      typeof Worker === "undefined"
        ? null
        : new Worker(new URL("./indexWorker.ts", import.meta.url), { type: "module" });
  } catch (e) {
    logWarn("row index worker unavailable", e);
    worker = null;
  }
  return worker;
}

function buildOffThread(text: string, delimiter: string): Promise<CsvRowIndex> {
  const w = indexWorker();
  if (!w) return Promise.resolve(buildRowIndex(text, delimiter));
  const id = nextId++;
  return new Promise((resolve) => {
    const done = (index: CsvRowIndex) => {
      w.removeEventListener("message", onMessage);
      w.removeEventListener("error", onError);
      resolve(index);
    };
    const onMessage = (e: MessageEvent<{ id: number; index: CsvRowIndex }>) => {
      if (e.data.id === id) done(e.data.index);
    };
    const onError = (e: Event) => {
      logWarn("row index worker failed", e);
      worker = null;
      done(buildRowIndex(text, delimiter));
    };
    w.addEventListener("message", onMessage);
    w.addEventListener("error", onError);
    w.postMessage({ id, text, delimiter });
  });
}

// Edits smaller than this update the previous index instead of rescanning.
const SMALL_EDIT = 100_000;

// The rows of a file's head that are whole: the row the cut runs through (or
// that ends right at it, whose break may go on past the cut) is left out.
export function wholeRowsOfHead(index: CsvRowIndex, headLength: number): CsvRowIndex {
  let count = index.rowCount;
  while (count > 0 && index.nexts[count - 1]! >= headLength) count--;
  let columnCount = 0;
  for (let i = 0; i < count; i++) columnCount = Math.max(columnCount, index.fields[i]!);
  return { ...index, rowCount: count, columnCount };
}

export interface ShownIndex {
  index: CsvRowIndex;
  // Only the first rows: the text is a head, or the whole file's index is
  // still being built.
  partial: boolean;
}

// `head`: the text is the first part of the file, the rest still to come.
export function useRowIndex(text: string, delimiter: string, head = false): ShownIndex | null {
  const last = useRef<Indexed | null>(null);
  const [version, setVersion] = useState(0);
  const sync = useMemo((): Indexed | null => {
    void version;
    const prev = last.current;
    if (prev && prev.text === text && prev.delimiter === delimiter && prev.partial === head) return prev;
    if (head)
      return { text, delimiter, index: wholeRowsOfHead(buildRowIndex(text, delimiter), text.length), partial: true };
    if (prev && !prev.partial && prev.delimiter === delimiter) {
      const d = diffTexts(prev.text, text);
      if (d.removed.length + d.inserted.length < SMALL_EDIT)
        return {
          text,
          delimiter,
          index: updateRowIndex(prev.index, text, delimiter, d.from, d.removed.length, d.inserted.length),
          partial: false,
        };
    }
    if (text.length < WORKER_THRESHOLD)
      return { text, delimiter, index: buildRowIndex(text, delimiter), partial: false };
    return null;
  }, [text, delimiter, head, version]);
  if (sync) last.current = sync;

  // Meanwhile the rows of the file's head stand for its first rows.
  const prev = last.current;
  const headRows = !sync && prev?.partial && prev.delimiter === delimiter && text.startsWith(prev.text) ? prev : null;

  useEffect(() => {
    if (sync) return;
    let live = true;
    void buildOffThread(text, delimiter).then((index) => {
      if (!live) return;
      last.current = { text, delimiter, index, partial: false };
      setVersion((v) => v + 1);
    });
    return () => {
      live = false;
    };
  }, [sync, text, delimiter]);

  const shown = sync ?? headRows;
  return shown ? { index: shown.index, partial: shown.partial } : null;
}
