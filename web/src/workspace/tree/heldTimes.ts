import { useEffect, useRef, useState } from "react";
import { snapshotTimes } from "./sort";
import type { TreeEntry } from "../../stores/workspaceTree";

// Times used for sorting, so a "Last edited" order does not jump under the
// pointer: the first snapshot at once, later ones 1,500 ms after a change,
// postponed by 500 ms while the sidebar is busy.
export function useHeldTimes(tree: TreeEntry[] | undefined, isBusy: () => boolean, resetKey: string) {
  const [held, setHeld] = useState<Map<string, number>>(new Map());
  const first = useRef(true);
  const latest = useRef(tree);
  latest.current = tree;
  const busy = useRef(isBusy);
  busy.current = isBusy;

  useEffect(() => {
    first.current = true;
  }, [resetKey]);

  useEffect(() => {
    if (!tree) return;
    if (first.current) {
      first.current = false;
      setHeld(snapshotTimes(tree));
      return;
    }
    let timer: ReturnType<typeof setTimeout>;
    const due = () => {
      if (busy.current()) {
        timer = setTimeout(due, 500);
        return;
      }
      if (latest.current) setHeld(snapshotTimes(latest.current));
    };
    timer = setTimeout(due, 1500);
    return () => clearTimeout(timer);
  }, [tree]);

  const snapshotNow = () => {
    if (latest.current) setHeld(snapshotTimes(latest.current));
  };
  return { held, snapshotNow };
}
