// The read behind ["file", path]: through the path's backend, timed for the
// open diagnostics.
import { queryKeys } from "../stores/queryClient";
import { backendFor } from "./backend";

interface FileRead {
  ms: number;
  chars: number;
}

const reads = new Map<string, FileRead>();

async function readDocument(path: string): Promise<string> {
  const started = performance.now();
  const text = await backendFor(path).readFileContent(path);
  reads.set(path, { ms: performance.now() - started, chars: text.length });
  return text;
}

export const fileQueryOptions = (path: string) => ({
  queryKey: queryKeys.file(path),
  queryFn: () => readDocument(path),
  staleTime: Infinity,
  gcTime: Infinity,
});
