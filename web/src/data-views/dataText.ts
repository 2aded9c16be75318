// The text a data view shows and edits: the cached file query, written back
// through the file cache and the autosaver after recording an undo step.
import { useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useSyncExternalStore } from "react";
import { create } from "zustand";
import { autoSaver, registerBaseline, setCachedContent, useExternalChangeStore } from "../documents";
import { fileQueryOptions } from "../documents/fileQuery";
import { hasPrimaryModifier } from "../shared/keys";
import { logWarn } from "../shared/log";
import { queryClient, queryKeys } from "../stores/queryClient";
import type { TreeEntry } from "../stores/workspaceTree";
import { recordEdit, redoText, undoText } from "./undo";

// `head`: `content` is only the file's first part, shown until the whole
// text is read; the disk's version is registered once that is in.
export function useDataText(
  filePath: string,
  content: string,
  head = false,
): { text: string; commit(next: string): void; textRef: { current: string } } {
  const query = useQuery(fileQueryOptions(filePath));
  const cached: unknown = query.data;
  const text = typeof cached === "string" && !head ? cached : typeof content === "string" ? content : "";
  const textRef = useRef(text);
  textRef.current = text;
  // An edit is saved against the disk version registered here: saved
  // before, it would be taken for an edit of an older version and dropped,
  // so an edit made meanwhile is saved once the version is in.
  const registering = useRef<{ path: string; pending: boolean } | null>(null);
  useEffect(() => {
    if (head) return;
    let live = true;
    registering.current = { path: filePath, pending: false };
    void registerBaseline(filePath, textRef.current)
      .catch((e) => logWarn("baseline failed", e))
      .finally(() => {
        const r = registering.current;
        if (!live || r?.path !== filePath) return;
        registering.current = null;
        if (r.pending) autoSaver.save(filePath, textRef.current);
      });
    return () => {
      live = false;
    };
  }, [filePath, head]);
  const commit = useCallback(
    (next: string) => {
      const before = textRef.current;
      if (next === before) return;
      recordEdit(filePath, before, next);
      textRef.current = next;
      setCachedContent(filePath, next);
      if (registering.current?.path === filePath) registering.current.pending = true;
      else autoSaver.save(filePath, next);
    },
    [filePath],
  );
  return { text, commit, textRef };
}

// Outside versions reach the views through the file cache; the structured
// views only take them out of the store so they are not offered twice.
export function useTakeExternal(filePath: string, enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return;
    const take = () => {
      if (useExternalChangeStore.getState().peekExternal(filePath))
        useExternalChangeStore.getState().takeExternal(filePath);
    };
    take();
    return useExternalChangeStore.subscribe(take);
  }, [filePath, enabled]);
}

// Applies an undo or redo step of the file's list; false when there is none.
export function fileUndo(filePath: string, textRef: { current: string }, redo: boolean): boolean {
  const next = (redo ? redoText : undoText)(filePath, textRef.current);
  if (next === null) return false;
  textRef.current = next;
  setCachedContent(filePath, next);
  autoSaver.save(filePath, next);
  return true;
}

// Ctrl+Z and Ctrl+Shift+Z step through the file's list; true when the key was one of them.
export function fileUndoOnKey(e: React.KeyboardEvent, filePath: string, textRef: { current: string }): boolean {
  if (!hasPrimaryModifier(e.nativeEvent) || e.key.toLowerCase() !== "z") return false;
  e.preventDefault();
  fileUndo(filePath, textRef, e.shiftKey);
  return true;
}

interface ViewState {
  textView: Record<string, boolean>;
  revealLine: Record<string, number | undefined>;
  newestFirst: Record<string, boolean>;
  showSource(path: string, line?: number): void;
  showStructured(path: string): void;
  clearReveal(path: string): void;
  toggleNewestFirst(path: string): void;
}

export const useDataViewState = create<ViewState>()((set) => ({
  textView: {},
  revealLine: {},
  newestFirst: {},
  showSource: (path, line) =>
    set((s) => ({ textView: { ...s.textView, [path]: true }, revealLine: { ...s.revealLine, [path]: line } })),
  showStructured: (path) => set((s) => ({ textView: { ...s.textView, [path]: false } })),
  clearReveal: (path) => set((s) => ({ revealLine: { ...s.revealLine, [path]: undefined } })),
  toggleNewestFirst: (path) => set((s) => ({ newestFirst: { ...s.newestFirst, [path]: !s.newestFirst[path] } })),
}));

function findEntry(entries: TreeEntry[], path: string): TreeEntry | undefined {
  for (const e of entries) {
    if (e.path === path) return e;
    if (Array.isArray(e.children) && path.startsWith(e.path + "/")) {
      const hit = findEntry(e.children, path);
      if (hit) return hit;
    }
  }
  return undefined;
}

// The file's modification time as the workspace tree knows it.
export function useFileMtime(workspacePath: string, filePath: string): number | undefined {
  return useSyncExternalStore(
    (notify) => queryClient.getQueryCache().subscribe(notify),
    () => {
      const tree = queryClient.getQueryData<unknown>(queryKeys.directory(workspacePath));
      return Array.isArray(tree) ? findEntry(tree as TreeEntry[], filePath)?.mtimeMs : undefined;
    },
  );
}

export const plural = (n: number, one: string, many: string): string => `${n.toLocaleString()} ${n === 1 ? one : many}`;
