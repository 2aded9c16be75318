import { countPerf } from "../../shared/perf";
import { normalizePath, pathContains } from "../../shared/paths";

// Noise under the workspace root: dot folders, dependency folders, tool dirs.
export function workspaceIgnorePath(root: string, toolDirs: () => readonly string[]) {
  return (path: string): boolean => {
    if (path === root || !pathContains(root, path)) return false;
    const below = path.slice(root === "/" ? 1 : root.length + 1).split("/");
    const noisy =
      below.some((s) => s.startsWith(".") || s === "node_modules") ||
      toolDirs().some((dir) => pathContains(normalizePath(dir), normalizePath(path)));
    if (noisy) countPerf("watcherNoisePathsIgnored");
    return noisy;
  };
}
