// Zod's small build: the picker's first load carries the router's search
// parsing, and the full build's method chains cost parse-and-run time there.
import { useRouterState } from "@tanstack/react-router";
import * as z from "zod/mini";

// Any missing or non-string value reads as the empty string.
const text = z.catch(z.string(), "");

const workspaceSearch = z.object({ path: text });
const printSearch = z.object({ job: text });

export const parseWorkspaceSearch = (search: Record<string, unknown>) => workspaceSearch.parse(search);
export const parsePrintSearch = (search: Record<string, unknown>) => printSearch.parse(search);

// The workspace a location shows: its path on the workspace route, else "".
export function workspacePathOf(location: { pathname: string; search: unknown }): string {
  if (location.pathname !== "/workspace") return "";
  const s = location.search as Record<string, unknown>;
  return typeof s.path === "string" ? s.path : "";
}

export function useWorkspacePath(): string {
  return useRouterState({ select: (s) => workspacePathOf(s.location) });
}
