import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { beforeEach, describe, expect, it } from "vitest";
import { installFakeHost, type FakeHost } from "../test/fakeHost";
import { ensureWorkspaceIndex, resetIndexClientForTests, type SearchHit } from "./indexClient";
import { mergeHits } from "./searchResults";
import { useWorkspaceSearch } from "./useWorkspaceSearch";

const hit = (path: string, snippet: string | null = null): SearchHit => ({
  path,
  name: path.split("/").pop()!,
  snippet,
  matchedTerms: ["q"],
  score: 1,
});

describe("workspace search", () => {
  let host: FakeHost;
  const answers = new Map<string, (hits: SearchHit[]) => void>();
  beforeEach(() => {
    resetIndexClientForTests();
    answers.clear();
    host = installFakeHost();
    host.handle(
      "workspace_index_search",
      ({ query }) => new Promise((resolve) => answers.set(String(query), resolve as (h: SearchHit[]) => void)),
    );
  });

  it("asks the index while a first build runs, and marks the previous query's hits stale", async () => {
    host.handle("workspace_index_open", () => ({
      workspace: "/w",
      generation: 1,
      revision: 0,
      state: "building",
      documentCount: 300,
      degradedReason: null,
      progress: { done: 300, total: 1000 },
    }));
    await ensureWorkspaceIndex("/w");
    const client = new QueryClient();
    const wrapper = ({ children }: { children: ReactNode }) => (
      <QueryClientProvider client={client}>{children}</QueryClientProvider>
    );
    const { result, rerender } = renderHook(({ q }) => useWorkspaceSearch("/w", q), {
      wrapper,
      initialProps: { q: "compost" },
    });
    await waitFor(() => expect(answers.has("compost")).toBe(true));
    await act(async () => answers.get("compost")!([hit("/w/heap.md", "turn the compost")]));
    await waitFor(() => expect(result.current.hits).toHaveLength(1));
    expect(result.current).toMatchObject({ ready: true, partial: true, stale: false });

    rerender({ q: "garden" });
    await waitFor(() => expect(answers.has("garden")).toBe(true));
    expect(result.current.stale).toBe(true);
    expect(result.current.hits.map((h) => h.path)).toEqual(["/w/heap.md"]);
    await act(async () => answers.get("garden")!([hit("/w/beds.md")]));
    await waitFor(() => expect(result.current.stale).toBe(false));
    expect(result.current.hits.map((h) => h.path)).toEqual(["/w/beds.md"]);
  });

  it("merges stale index hits as marked extras, never into this query's name matches", () => {
    const names = [hit("/w/garden.md")];
    const previous = [hit("/w/garden.md", "old snippet"), hit("/w/heap.md", "turn the compost")];
    const merged = mergeHits(names, previous, () => false, true);
    expect(merged).toEqual([
      { ...names[0], matchedTerms: ["q"] },
      { ...previous[1], matchedTerms: ["q"], stale: true },
    ]);
    expect(mergeHits(names, previous, () => false)[0]?.snippet).toBe("old snippet");
  });
});
