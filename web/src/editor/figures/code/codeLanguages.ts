// The code block language list (in menu order) and its aliases.
export interface CodeLanguage {
  label: string;
  value: string;
}

export const CODE_LANGUAGES: readonly CodeLanguage[] = [
  { label: "Plain text", value: "" },
  { label: "JavaScript", value: "javascript" },
  { label: "TypeScript", value: "typescript" },
  { label: "TSX", value: "tsx" },
  { label: "JSX", value: "jsx" },
  { label: "CSS", value: "css" },
  { label: "HTML", value: "html" },
  { label: "JSON", value: "json" },
  { label: "Markdown", value: "markdown" },
  { label: "Shell", value: "bash" },
  { label: "Python", value: "python" },
  { label: "Ruby", value: "ruby" },
  { label: "Swift", value: "swift" },
  { label: "Rust", value: "rust" },
  { label: "Go", value: "go" },
];

const ALIASES: Record<string, string> = {
  js: "javascript",
  mjs: "javascript",
  cjs: "javascript",
  ts: "typescript",
  mts: "typescript",
  htm: "html",
  md: "markdown",
  sh: "bash",
  shell: "bash",
  zsh: "bash",
  console: "bash",
  py: "python",
  rb: "ruby",
  rs: "rust",
  golang: "go",
};

// The canonical name of a language as written in a fence's info word.
export function canonicalLanguage(raw: string | null | undefined): string {
  const key = (raw ?? "").trim().toLowerCase();
  return ALIASES[key] ?? key;
}

export function findLanguage(raw: string | null | undefined): CodeLanguage | undefined {
  const value = canonicalLanguage(raw);
  return CODE_LANGUAGES.find((l) => l.value === value);
}

// The label a code block shows: the table's, the raw name when unknown,
// "Plain text" when empty.
export function languageLabel(raw: string | null | undefined): string {
  const found = findLanguage(raw);
  if (found) return found.label;
  const trimmed = (raw ?? "").trim();
  return trimmed || "Plain text";
}
