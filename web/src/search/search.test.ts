import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, type FakeHost } from "../test/fakeHost";
import type { TreeEntry } from "../stores/workspaceTree";
import {
  ensureWorkspaceIndex,
  getWorkspaceIndexSnapshot,
  requestWorkspaceIndexReconcile,
  resetIndexClientForTests,
  upsertWorkspaceIndexPath,
  type IndexStatus,
  type SearchHit,
} from "./indexClient";
import { escapeHtml, mergeHits, nameMatches, snippetHtml } from "./searchResults";

const status = (over: Partial<IndexStatus> = {}): IndexStatus => ({
  workspace: "/w",
  generation: 1,
  revision: 0,
  state: "building",
  documentCount: 0,
  degradedReason: null,
  ...over,
});
const flush = () => new Promise((r) => setTimeout(r, 0));

describe("index client", () => {
  let host: FakeHost;
  beforeEach(() => {
    resetIndexClientForTests();
    host = installFakeHost();
  });
  afterEach(() => vi.useRealTimers());

  it("opens once per workspace and ignores stale statuses", async () => {
    host.handle("workspace_index_open", () => status({ generation: 2, revision: 3, state: "ready", documentCount: 5 }));
    await ensureWorkspaceIndex("/w///");
    await ensureWorkspaceIndex("/w");
    expect(host.callsOf("workspace_index_open")).toEqual([{ workspace: "/w" }]);
    expect(getWorkspaceIndexSnapshot()?.revision).toBe(3);

    const seen: (IndexStatus | null)[] = [];
    for (const stale of [
      status({ generation: 1, revision: 9, state: "ready" }),
      status({ generation: 2, revision: 2, state: "updating" }),
      status({ generation: 2, revision: 3, state: "ready", documentCount: 5 }),
      status({ workspace: "/other", generation: 9 }),
    ]) {
      host.fire("workspace-index://status", stale);
      seen.push(getWorkspaceIndexSnapshot());
    }
    expect(seen.every((s) => s?.generation === 2 && s.revision === 3)).toBe(true);

    host.fire("workspace-index://status", status({ generation: 2, revision: 3, state: "updating", documentCount: 5 }));
    expect(getWorkspaceIndexSnapshot()?.state).toBe("updating");
  });

  it("coalesces reconciles into one call after 400 ms and reconciles after a failed upsert", async () => {
    vi.useFakeTimers();
    host.handle("workspace_index_open", () => status());
    host.handle("workspace_index_upsert", () => {
      throw "io error: gone";
    });
    await ensureWorkspaceIndex("/w");
    requestWorkspaceIndexReconcile("/w");
    vi.advanceTimersByTime(200);
    requestWorkspaceIndexReconcile("/w");
    requestWorkspaceIndexReconcile("/elsewhere");
    vi.advanceTimersByTime(399);
    expect(host.callsOf("workspace_index_reconcile")).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(host.callsOf("workspace_index_reconcile")).toEqual([{ workspace: "/w" }]);

    upsertWorkspaceIndexPath("/w", "/w/a.md");
    upsertWorkspaceIndexPath("/elsewhere", "/elsewhere/a.md");
    expect(host.callsOf("workspace_index_upsert")).toEqual([{ workspace: "/w", path: "/w/a.md", content: null }]);
    await vi.advanceTimersByTimeAsync(400);
    expect(host.callsOf("workspace_index_reconcile")).toHaveLength(2);
  });

  it("does nothing without the desktop host", async () => {
    host.remove();
    await ensureWorkspaceIndex("/w");
    await flush();
    expect(host.calls).toHaveLength(0);
  });
});

const file = (path: string): TreeEntry => ({ name: path.split("/").pop()!, path, isDirectory: false });
const dir = (path: string, children: TreeEntry[]): TreeEntry => ({
  name: path.split("/").pop()!,
  path,
  isDirectory: true,
  children,
});

describe("search results", () => {
  const tree = [
    file("/w/plan.md"),
    dir("/w/d", [file("/w/d/Plan-b.md"), file("/w/d/other.md")]),
    file("/w/planet.txt"),
    dir("/w/e", []),
  ];

  it("lists name matches in reverse depth-first order, skipping hidden paths", () => {
    expect(nameMatches(tree, "plan", () => false).map((h) => h.path)).toEqual([
      "/w/planet.txt",
      "/w/d/Plan-b.md",
      "/w/plan.md",
    ]);
    expect(nameMatches(tree, "plan", (p) => p.startsWith("/w/d")).map((h) => h.path)).toEqual([
      "/w/planet.txt",
      "/w/plan.md",
    ]);
  });

  it("merges an index hit into its name match once, with the snippet and both terms", () => {
    const names = nameMatches(tree, "plan", () => false);
    const index: SearchHit[] = [
      { path: "/w/plan.md", name: "plan.md", snippet: "the plan is", matchedTerms: ["plans", "plan"], score: 3 },
      { path: "/w/notes.md", name: "notes.md", snippet: "a plan", matchedTerms: ["plan"], score: 2 },
      { path: "/w/gone.md", name: "gone.md", snippet: "x", matchedTerms: ["plan"], score: 1 },
    ];
    const merged = mergeHits(names, index, (p) => p === "/w/gone.md");
    expect(merged.map((h) => h.path)).toEqual(["/w/planet.txt", "/w/d/Plan-b.md", "/w/plan.md", "/w/notes.md"]);
    expect(merged[2]).toMatchObject({ snippet: "the plan is", matchedTerms: ["plan", "plans"] });
  });

  it.each([
    [
      "<script>alert(1)</script> ok",
      ["ok"],
      '&lt;script&gt;alert(1)&lt;/script&gt; <mark class="search-results__mark">ok</mark>',
    ],
    ["Tom & Jerry amp", ["amp"], 'Tom &amp; Jerry <mark class="search-results__mark">amp</mark>'],
    ["a < b", ["<"], 'a <mark class="search-results__mark">&lt;</mark> b'],
    [
      "Plans and plan",
      ["plan", "plans"],
      '<mark class="search-results__mark">Plans</mark> and <mark class="search-results__mark">plan</mark>',
    ],
    ["(x) [y]", ["(x)"], '<mark class="search-results__mark">(x)</mark> [y]'],
    ["it's", [], "it&#39;s"],
  ])("highlights %j with %j safely", (snippet, terms, html) => {
    expect(snippetHtml(snippet, terms)).toBe(html);
  });

  // Every ASCII punctuation character, alone and inside a term, and a few
  // characters beyond ASCII: each is matched literally, case aside.
  const punctuation = [...Array(128).keys()].map((c) => String.fromCharCode(c)).filter((c) => /[!-/:-@[-`{-~]/.test(c));
  it.each([
    ...punctuation.flatMap((c) => [c, `a${c}4242`, `${c}4242`, `2024${c}01`]),
    "café",
    "日本語",
    "👍🏽",
    "–4242",
    "x\u00a0y",
  ])("marks the term %j literally", (term) => {
    const mark = (text: string) => `<mark class="search-results__mark">${escapeHtml(text)}</mark>`;
    expect(snippetHtml(`see ${term} here`, [term])).toBe(`see ${mark(term)} here`);
    expect(snippetHtml(`${term.toUpperCase()} end`, [term])).toBe(`${mark(term.toUpperCase())} end`);
  });

  it("matches beyond ASCII without case", () => {
    expect(snippetHtml("Ωmega and ωmega", ["ω"])).toBe(
      '<mark class="search-results__mark">Ω</mark>mega and <mark class="search-results__mark">ω</mark>mega',
    );
  });
});
