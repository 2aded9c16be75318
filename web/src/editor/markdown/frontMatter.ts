// A note's text is its YAML front matter (if any) and the Markdown body the
// editor holds. The closing fence must be exactly "---" (trailing blanks
// allowed) at a line end, so "----" or "---text" never ends the block.
const FRONT_MATTER = /^---\n([\s\S]*?)\n---[ \t]*(?:\n|$)/;

export interface FrontMatterSplit {
  yaml: string;
  body: string;
}

export function splitFrontMatter(text: string): FrontMatterSplit {
  const m = FRONT_MATTER.exec(text);
  if (!m) return { yaml: "", body: text };
  return { yaml: m[1] ?? "", body: text.slice(m[0].length) };
}

export function joinFrontMatter(yaml: string, body: string): string {
  return yaml.trim() ? `---\n${yaml}\n---\n${body}` : body;
}

// Gives back the exact prefix the split took when the yaml is unchanged, so an
// untouched front matter (with its trailing blanks) stays byte-identical.
export function frontMatterPrefix(text: string): string {
  const m = FRONT_MATTER.exec(text);
  return m ? m[0] : "";
}
