// The short form of a rendering error shown under a figure.
const NOT_RENDERED = "This block could not be rendered.";

export function figureErrorText(message: string): string {
  let line = (message.split(/\r?\n/)[0] ?? "").trim();
  line = line.replace(/^KaTeX parse error: /, "");
  line = line.replace(/ at (?:position \d+|end of input).*$/, "");
  line = line.replace(/:\s*$/, "").trim();
  return line || NOT_RENDERED;
}
