// Matching and ranking of the command palette's rows.
import { matchScore } from "../../shared/matchScore";
import { lastPathSegment, normalizePath, parentPath } from "../../shared/paths";
import type { Action, ActionContext } from "../actions/actionList";
import { visibleActions } from "../actions/actionList";

export interface PaletteResult {
  id: string;
  label: string;
  shortcut?: string[];
  category: "action" | "workspace" | "file";
  execute(): void;
  disabled: boolean;
  disabledReason?: string;
  parentPath?: string;
  section?: "Workspaces" | "Recent Files" | "Files";
}

function actionScore(action: Action, query: string): number {
  let best = matchScore(action.label, query);
  for (const k of action.keywords ?? []) best = Math.max(best, matchScore(k, query) / 2);
  return best;
}

const toResult = (a: Action, ctx: ActionContext): PaletteResult => {
  const enabled = a.isEnabled?.(ctx) ?? true;
  return {
    id: a.id,
    label: a.label,
    shortcut: a.shortcut,
    category: "action",
    execute: () => a.execute(ctx),
    disabled: !enabled,
    disabledReason: enabled ? undefined : a.disabledReason?.(ctx),
  };
};

export function actionResults(query: string, ctx: ActionContext): PaletteResult[] {
  const list = visibleActions(ctx);
  if (!query) return list.map((a) => toResult(a, ctx));
  return list
    .map((a, i) => ({ a, i, s: actionScore(a, query) }))
    .filter((x) => x.s > 0)
    .sort((x, y) => y.s - x.s || x.i - y.i)
    .map((x) => toResult(x.a, ctx));
}

export interface FileCandidates {
  treeFiles: string[];
  globalRecent: string[];
  workspaceRecent: string[];
  workspaces: { path: string; name: string }[];
}

export interface FileRunners {
  openFile(path: string): void;
  selectWorkspace(path: string): void;
}

const FILE_LIMIT = 40;

function uniqueByNormalised(paths: string[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const p of paths) {
    const key = normalizePath(p);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(p);
  }
  return out;
}

const fileRow = (path: string, run: FileRunners, section: PaletteResult["section"]): PaletteResult => ({
  id: `file:${path}`,
  label: lastPathSegment(path),
  category: "file",
  execute: () => run.openFile(path),
  disabled: false,
  parentPath: parentPath(path),
  section,
});

const workspaceRow = (w: { path: string; name: string }, run: FileRunners): PaletteResult => ({
  id: `workspace:${w.path}`,
  label: w.name,
  category: "workspace",
  execute: () => run.selectWorkspace(w.path),
  disabled: false,
  parentPath: parentPath(w.path),
  section: "Workspaces",
});

export function fileResults(query: string, c: FileCandidates, run: FileRunners): PaletteResult[] {
  if (!query) {
    return [
      ...c.workspaces.map((w) => workspaceRow(w, run)),
      ...uniqueByNormalised([...c.globalRecent, ...c.workspaceRecent]).map((p) => fileRow(p, run, "Recent Files")),
    ];
  }
  const recentRank = new Map<string, number>();
  c.workspaceRecent.slice(0, 10).forEach((p, i) => {
    const key = normalizePath(p);
    if (!recentRank.has(key)) recentRank.set(key, i);
  });
  const files = uniqueByNormalised([...c.treeFiles, ...c.globalRecent, ...c.workspaceRecent])
    .map((path, i) => {
      let s = Math.max(matchScore(lastPathSegment(path), query), matchScore(parentPath(path), query) / 2);
      if (s > 0) {
        const rank = recentRank.get(normalizePath(path));
        if (rank !== undefined) s += 20 - 2 * rank;
      }
      return { path, i, s };
    })
    .filter((x) => x.s > 0)
    .sort((x, y) => y.s - x.s || x.i - y.i)
    .slice(0, FILE_LIMIT);
  const workspaces = c.workspaces
    .map((w, i) => ({ w, i, s: Math.max(matchScore(w.name, query), matchScore(parentPath(w.path), query) / 2) }))
    .filter((x) => x.s > 0)
    .sort((x, y) => y.s - x.s || x.i - y.i);
  return [...workspaces.map((x) => workspaceRow(x.w, run)), ...files.map((x) => fileRow(x.path, run, "Files"))];
}
