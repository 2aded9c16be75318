// Code text as runs of highlight classes: Prism tokens for a registered
// grammar, then runs of wide East Asian characters split out as "code-wide".
import { isWide } from "../../schema/eastAsianWidth";
import { canonicalLanguage } from "./codeLanguages";
import Prism from "./prism";

export interface CodeRun {
  text: string;
  classes: string[];
}

// The Prism grammar for a language, after alias lookup ("html" is Prism's
// markup), or undefined when none is registered.
function grammarFor(language: string | null | undefined): Prism.Grammar | undefined {
  const name = canonicalLanguage(language);
  if (!name) return undefined;
  const key = name === "html" ? "markup" : name;
  return Object.prototype.hasOwnProperty.call(Prism.languages, key)
    ? (Prism.languages[key] as Prism.Grammar)
    : undefined;
}

function flatten(tokens: (string | Prism.Token)[], outer: string[], out: CodeRun[]): void {
  for (const t of tokens) {
    if (typeof t === "string") {
      out.push({ text: t, classes: outer });
      continue;
    }
    const alias = t.alias ? (Array.isArray(t.alias) ? t.alias : [t.alias]) : [];
    const classes = [...outer, ...(outer.includes("token") ? [] : ["token"]), t.type, ...alias];
    const content = t.content;
    if (typeof content === "string") out.push({ text: content, classes });
    else flatten(Array.isArray(content) ? content : [content], classes, out);
  }
}

function splitWide(run: CodeRun, out: CodeRun[]): void {
  let current = "";
  let wide = false;
  const push = () => {
    if (!current) return;
    out.push({ text: current, classes: wide ? [...run.classes, "code-wide"] : run.classes });
    current = "";
  };
  for (const ch of run.text) {
    const w = isWide(ch.codePointAt(0)!);
    if (w !== wide) {
      push();
      wide = w;
    }
    current += ch;
  }
  push();
}

export function codeRuns(code: string, language: string | null | undefined): CodeRun[] {
  const grammar = grammarFor(language);
  const raw: CodeRun[] = [];
  if (grammar) flatten(Prism.tokenize(code, grammar), [], raw);
  else raw.push({ text: code, classes: [] });
  const out: CodeRun[] = [];
  for (const r of raw) splitWide(r, out);
  return out;
}
