// A note file as the rich editor sees it: its line-ending format, its front
// matter and its body, all in "\n" form. Writing restores the rest.
import { frontMatterPrefix, joinFrontMatter, splitFrontMatter } from "./frontMatter";
import { decodeText, encodeText, type LineEndingFormat } from "../../shared/lineEndings";

export interface NoteParts {
  format: LineEndingFormat;
  yaml: string;
  // The front matter exactly as read, reused while `yaml` is unchanged.
  prefix: string;
  body: string;
}

export function readNote(fileText: string): NoteParts {
  const { format, text } = decodeText(fileText);
  const { yaml, body } = splitFrontMatter(text);
  return { format, yaml, prefix: frontMatterPrefix(text), body };
}

export function writeNote(parts: Pick<NoteParts, "format" | "yaml" | "prefix">, body: string): string {
  const read = splitFrontMatter(parts.prefix);
  const joined = parts.prefix && read.yaml === parts.yaml ? parts.prefix + body : joinFrontMatter(parts.yaml, body);
  return encodeText(joined, parts.format);
}

// Where the body starts in the note's text ("\n" line ends) as `writeNote`
// writes it: the offset a caret in the body is carried by.
export function bodyStart(parts: Pick<NoteParts, "yaml" | "prefix">): number {
  const read = splitFrontMatter(parts.prefix);
  return parts.prefix && read.yaml === parts.yaml ? parts.prefix.length : joinFrontMatter(parts.yaml, "").length;
}
