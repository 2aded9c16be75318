import { z } from "zod";

// Any missing or non-string value reads as the empty string.
const text = z.string().catch("");

export const workspaceSearch = z.object({ path: text });
export const printSearch = z.object({ job: text });

export const parseWorkspaceSearch = (search: Record<string, unknown>) => workspaceSearch.parse(search);
export const parsePrintSearch = (search: Record<string, unknown>) => printSearch.parse(search);
