// The read behind ["file", path]: through the path's backend, timed for the
// open diagnostics.
import { queryKeys } from "../stores/queryClient";
import { backendFor } from "./backend";

export interface FileRead {
  ms: number;
  chars: number;
}

const reads = new Map<string, FileRead>();

export async function readDocument(path: string): Promise<string> {
  const started = performance.now();
  const text = await backendFor(path).readFileContent(path);
  reads.set(path, { ms: performance.now() - started, chars: text.length });
  return text;
}

// The last read of a path, once (the open record takes it).
export function takeFileRead(path: string): FileRead | undefined {
  const read = reads.get(path);
  reads.delete(path);
  return read;
}

export const fileQueryOptions = (path: string) => ({
  queryKey: queryKeys.file(path),
  queryFn: () => readDocument(path),
  staleTime: Infinity,
  gcTime: Infinity,
});
