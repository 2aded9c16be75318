// The find bar over a data view, connected to whatever the view searches.
import { useEffect } from "react";
import { PaneFindBar } from "./PaneFindBar";
import { connectFindTarget, disconnectFindTarget, openFindBar, type FindController } from "../stores/findBar";
import { takeQueuedFind, useQueuedFinds } from "../stores/findQueue";

// Opens the bar with a query queued for this file once its view is active.
// After the effects of this commit: the tab that was active closes its bar
// in one of them.
function useQueuedFind(filePath: string, active: boolean): void {
  const queued = useQueuedFinds((s) => s.queued[filePath]);
  useEffect(() => {
    if (!active || queued === undefined) return;
    const query = takeQueuedFind(filePath);
    if (query !== undefined) queueMicrotask(() => openFindBar(query));
  }, [active, queued, filePath]);
}

export function FindOverlay({
  filePath,
  active,
  controller,
}: {
  filePath: string;
  active: boolean;
  controller: FindController | null;
}) {
  useEffect(() => {
    if (!controller) return;
    return () => disconnectFindTarget(controller);
  }, [controller]);
  useQueuedFind(filePath, active);
  return (
    <PaneFindBar
      filePath={filePath}
      active={active}
      register={() => (controller ? connectFindTarget(controller) : null)}
    />
  );
}
