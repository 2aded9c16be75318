import { hostOs } from "../host/native";

// Native paths in the front end's form: forward slashes only.
export function toFrontEndPath(path: string): string {
  if (hostOs() !== "windows") return path;
  let out = path;
  if (out.startsWith("\\\\?\\UNC\\")) out = "\\\\" + out.slice(8);
  else if (out.startsWith("\\\\?\\")) out = out.slice(4);
  return out.replace(/\\/g, "/");
}

export function isAbsolutePath(path: string): boolean {
  if (path.startsWith("/")) return true;
  return hostOs() === "windows" && /^[A-Za-z]:\//.test(path);
}

// Acceptable from outside: absolute, longer than one character, no NUL.
export function isAcceptablePath(path: string): boolean {
  return isAbsolutePath(path) && path.length > 1 && !path.includes("\0");
}

// For comparisons only: the "/private" prefix makes the result unusable as a
// file path on this system.
export function normalizePath(path: string): string {
  if (path === "") return path;
  const absolute = path.startsWith("/");
  const out: string[] = [];
  for (const segment of path.split("/")) {
    if (segment === "" || segment === ".") continue;
    if (segment === "..") {
      out.pop();
      continue;
    }
    out.push(segment);
  }
  if (absolute && (out[0] === "tmp" || out[0] === "var" || out[0] === "etc")) out.unshift("private");
  const joined = out.join("/");
  return absolute ? "/" + joined : joined;
}

// Returns the candidate's own spelling.
export function findMatchingPath(path: string, candidates: readonly string[]): string | undefined {
  const target = normalizePath(path);
  const exact = candidates.find((c) => normalizePath(c) === target);
  if (exact !== undefined) return exact;
  const lower = target.toLowerCase();
  return candidates.find((c) => normalizePath(c).toLowerCase() === lower);
}

export function trimTrailingSlashes(path: string): string {
  if (path === "/") return path;
  const trimmed = path.replace(/\/+$/, "");
  return trimmed === "" && path.startsWith("/") ? "/" : trimmed;
}

// `path` after `oldPath` was renamed to `newPath`: the same when it lies
// outside it.
export const renamedPath = (path: string, oldPath: string, newPath: string): string =>
  path === oldPath ? newPath : path.startsWith(oldPath + "/") ? newPath + path.slice(oldPath.length) : path;

// Whether `root` holds `file` (equal, or below it), comparing text as is.
export function pathContains(root: string, file: string): boolean {
  if (root === "") return false;
  if (root === "/") return file.startsWith("/");
  return file === root || file.startsWith(root + "/");
}

export function workspaceRootOf(
  filePath: string,
  hint: string | null | undefined,
  libraryPaths: readonly string[],
): string {
  const h = hint ? trimTrailingSlashes(hint) : "";
  if (h && pathContains(h, filePath)) return h;
  let best = "";
  for (const raw of libraryPaths) {
    const root = trimTrailingSlashes(raw);
    if (pathContains(root, filePath) && root.length > best.length) best = root;
  }
  return best;
}

export function lastPathSegment(path: string): string {
  const segments = path.split("/").filter((s) => s !== "");
  return segments[segments.length - 1] ?? "Untitled";
}

export function parentPath(path: string): string {
  const i = path.lastIndexOf("/");
  if (i <= 0) return i === 0 ? "/" : "";
  return path.slice(0, i);
}

export function joinPath(folder: string, name: string): string {
  return folder.endsWith("/") ? folder + name : folder + "/" + name;
}

// The path relative to `root`, or the path itself outside it.
export function relativeTo(root: string, path: string): string {
  if (!pathContains(root, path) || root === path) return path;
  return root === "/" ? path.slice(1) : path.slice(root.length + 1);
}

// The deepest folder every path lies in.
export function commonFolder(paths: readonly string[]): string {
  if (paths.length === 0) return "";
  let common = paths[0]!.split("/").slice(0, -1);
  for (const p of paths) {
    const parts = p.split("/").slice(0, -1);
    let i = 0;
    while (i < common.length && i < parts.length && common[i] === parts[i]) i++;
    common = common.slice(0, i);
  }
  return common.join("/");
}
