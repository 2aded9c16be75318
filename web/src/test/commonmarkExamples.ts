// The examples of the CommonMark spec copied in under test/fixtures/commonmark,
// read the way the spec's own package reads them: blocks fenced by 32
// backticks and " example", Markdown before the "." line, "→" standing for a tab.
import { readFileSync } from "node:fs";
import { join } from "node:path";

export interface CommonMarkExample {
  number: number;
  section: string;
  markdown: string;
  html: string;
}

const SPEC = join(__dirname, "../../test/fixtures/commonmark/spec.txt");
const BLOCK = /^`{32} example\n([\s\S]*?)^\.\n([\s\S]*?)^`{32}$|^#{1,6} *(.*)$/gm;

let cached: CommonMarkExample[] | null = null;

export function commonMarkExamples(): CommonMarkExample[] {
  if (cached) return cached;
  const spec = readFileSync(SPEC, "utf8").replace(/\r\n?/g, "\n");
  const examples: CommonMarkExample[] = [];
  let section = "";
  for (const m of spec.matchAll(BLOCK)) {
    if (m[3] !== undefined) {
      section = m[3];
      continue;
    }
    examples.push({
      number: examples.length + 1,
      section,
      markdown: m[1]!.replace(/→/g, "\t"),
      html: m[2]!.replace(/→/g, "\t"),
    });
  }
  cached = examples;
  return examples;
}
