// Zod's small build: the picker's first load carries the router's search
// parsing, and the full build's method chains cost parse-and-run time there.
import * as z from "zod/mini";

// Any missing or non-string value reads as the empty string.
const text = z.catch(z.string(), "");

export const workspaceSearch = z.object({ path: text });
export const printSearch = z.object({ job: text });

export const parseWorkspaceSearch = (search: Record<string, unknown>) => workspaceSearch.parse(search);
export const parsePrintSearch = (search: Record<string, unknown>) => printSearch.parse(search);
