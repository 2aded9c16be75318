// The head of a data file, read apart from the whole: a large file's first
// rows show while the rest is still being read.
import { useEffect, useState } from "react";
import { backendFor } from "../documents";
import { logWarn } from "../shared/log";

const HEAD_BYTES = 256 * 1024;

const heads = new Map<string, Promise<string | null>>();

function readHead(path: string): Promise<string | null> {
  let head = heads.get(path);
  if (!head) {
    const backend = backendFor(path);
    head = backend.readFileHead
      ? backend.readFileHead(path, HEAD_BYTES).catch((e: unknown) => {
          logWarn("reading the head of a data file failed", e);
          return null;
        })
      : Promise.resolve(null);
    heads.set(path, head);
  }
  return head;
}

// The file's head while `wanted`, else null. The read is asked for as the
// view renders, so it goes out before the whole file's read, which the file
// queue would otherwise run first.
export function useFileHead(path: string, wanted: boolean): string | null {
  if (wanted) void readHead(path);
  const [head, setHead] = useState<{ path: string; text: string } | null>(null);
  useEffect(() => {
    if (!wanted) return;
    let live = true;
    void readHead(path).then((text) => {
      if (live && text !== null) setHead({ path, text });
    });
    return () => {
      live = false;
      heads.delete(path);
    };
  }, [path, wanted]);
  return wanted && head?.path === path ? head.text : null;
}
