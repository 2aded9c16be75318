// A query for the find bar of a data view that is not showing yet: a search
// hit opens the file first, and its view opens the bar once it is active.
import { create } from "zustand";
import { registerActionHooks } from "../shared/hooks";

export const useQueuedFinds = create<{ queued: Readonly<Record<string, string>> }>()(() => ({ queued: {} }));

function queueDataViewFind(path: string, query: string): void {
  useQueuedFinds.setState((s) => ({ queued: { ...s.queued, [path]: query } }));
}

export function takeQueuedFind(path: string): string | undefined {
  const query = useQueuedFinds.getState().queued[path];
  if (query === undefined) return undefined;
  useQueuedFinds.setState((s) => {
    const { [path]: _taken, ...rest } = s.queued;
    return { queued: rest };
  });
  return query;
}

export function registerDataViewActions(): () => void {
  return registerActionHooks({ openDataViewFind: queueDataViewFind });
}
