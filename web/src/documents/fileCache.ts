// Each open document's text under ["file", path] in the page's query client.
import { queryClient, queryKeys } from "../stores/queryClient";

export const getCachedContent = (path: string): string | undefined =>
  queryClient.getQueryData<string>(queryKeys.file(path));

export function setCachedContent(path: string, text: string): void {
  queryClient.setQueryData(queryKeys.file(path), text);
}
