// The row index of the shown text: built in a worker for large files, and
// after an edit updated from the previous index instead of rescanned.
import { useEffect, useMemo, useRef, useState } from "react";
import { logWarn } from "../../shared/log";
import { diffTexts } from "../undo";
import { buildRowIndex, updateRowIndex, type CsvRowIndex } from "./rowIndex";

export const WORKER_THRESHOLD = 2_000_000;

interface Indexed {
  text: string;
  delimiter: string;
  index: CsvRowIndex;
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

export function useRowIndex(text: string, delimiter: string): CsvRowIndex | null {
  const last = useRef<Indexed | null>(null);
  const [version, setVersion] = useState(0);
  const sync = useMemo(() => {
    void version;
    const prev = last.current;
    if (prev && prev.text === text && prev.delimiter === delimiter) return prev;
    if (prev && prev.delimiter === delimiter) {
      const d = diffTexts(prev.text, text);
      if (d.removed.length + d.inserted.length < SMALL_EDIT)
        return {
          text,
          delimiter,
          index: updateRowIndex(prev.index, text, delimiter, d.from, d.removed.length, d.inserted.length),
        };
    }
    if (text.length < WORKER_THRESHOLD) return { text, delimiter, index: buildRowIndex(text, delimiter) };
    return null;
  }, [text, delimiter, version]);
  if (sync) last.current = sync;

  useEffect(() => {
    if (sync) return;
    let live = true;
    void buildOffThread(text, delimiter).then((index) => {
      if (!live) return;
      last.current = { text, delimiter, index };
      setVersion((v) => v + 1);
    });
    return () => {
      live = false;
    };
  }, [sync, text, delimiter]);

  return sync?.index ?? null;
}
