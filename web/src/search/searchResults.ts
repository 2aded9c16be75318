// Pure pieces of the sidebar search: file-name matches, merging index hits
// into them, and the highlighted snippet HTML.
import type { TreeEntry } from "../stores/workspaceTree";
import type { SearchHit } from "./indexClient";

// Files whose name contains the query, walked with an explicit stack that
// always takes the last entry next (so matches come in reverse depth-first
// order).
export function nameMatches(
  entries: readonly TreeEntry[],
  query: string,
  hidden: (path: string) => boolean,
): SearchHit[] {
  const q = query.toLowerCase();
  const out: SearchHit[] = [];
  const stack: TreeEntry[] = [...entries];
  while (stack.length > 0) {
    const entry = stack.pop()!;
    if (hidden(entry.path)) continue;
    if (entry.isDirectory) {
      stack.push(...(entry.children ?? []));
      continue;
    }
    if (entry.name.toLowerCase().includes(q))
      out.push({ path: entry.path, name: entry.name, snippet: null, matchedTerms: [query], score: 0 });
  }
  return out;
}

// `stale`: the index hits are the previous query's, shown while this one
// runs. They add no snippet or terms to this query's name matches and are
// marked, so they never read as answers to it.
export function mergeHits(
  names: readonly SearchHit[],
  index: readonly SearchHit[],
  hidden: (path: string) => boolean,
  stale = false,
): SearchHit[] {
  const out = names.map((h) => ({ ...h, matchedTerms: [...h.matchedTerms] }));
  const byPath = new Map(out.map((h) => [h.path, h]));
  for (const hit of index) {
    if (hidden(hit.path)) continue;
    const existing = byPath.get(hit.path);
    if (!existing) {
      const copy = { ...hit, matchedTerms: [...(hit.matchedTerms ?? [])], ...(stale ? { stale: true } : {}) };
      out.push(copy);
      byPath.set(hit.path, copy);
      continue;
    }
    if (stale) continue;
    if (existing.snippet === null) existing.snippet = hit.snippet;
    for (const term of hit.matchedTerms ?? [])
      if (!existing.matchedTerms.includes(term)) existing.matchedTerms.push(term);
  }
  return out;
}

const ENTITIES: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
export const escapeHtml = (text: string) => text.replace(/[&<>"']/g, (c) => ENTITIES[c]!);
// Only the pattern syntax characters: with the "u" flag any other escaped
// character (such as "\-") is an invalid pattern.
const escapePattern = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// The snippet is split at term matches on its plain text first and each
// piece escaped afterwards, so terms never match inside entities and terms
// holding & < > " ' still match.
export function snippetHtml(snippet: string, terms: readonly string[]): string {
  const usable = terms.filter((t) => t.length > 0).sort((a, b) => b.length - a.length);
  if (usable.length === 0) return escapeHtml(snippet);
  const pattern = new RegExp(usable.map(escapePattern).join("|"), "giu");
  let html = "";
  let last = 0;
  for (const match of snippet.matchAll(pattern)) {
    const at = match.index ?? 0;
    if (match[0].length === 0) continue;
    html += escapeHtml(snippet.slice(last, at));
    html += `<mark class="search-results__mark">${escapeHtml(match[0])}</mark>`;
    last = at + match[0].length;
  }
  return html + escapeHtml(snippet.slice(last));
}
