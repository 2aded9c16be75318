import { QueryClient } from "@tanstack/react-query";

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: 60_000, retry: false, refetchOnWindowFocus: false },
    },
  });
}

export const queryClient = createQueryClient();

export const queryKeys = {
  directory: (workspace: string) => ["directory", workspace] as const,
  file: (path: string) => ["file", path] as const,
  appUpdate: ["appUpdate"] as const,
  defaultMarkdownApp: ["defaultMarkdownApp"] as const,
};

// Every workspace tree is read again (after files were made, moved or deleted).
export const refreshAllDirectories = () => queryClient.invalidateQueries({ queryKey: ["directory"] });
