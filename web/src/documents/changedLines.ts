// Which lines of a new disk version differ from the text the editor holds:
// each line compared with the same line of the old text, trailing blanks
// ignored; lines past the old end count as changed. 1-based.
export function computeChangedLines(oldText: string, newText: string): number[] {
  const oldLines = oldText.split(/\r?\n/);
  const newLines = newText.split(/\r?\n/);
  const strip = (line: string) => line.replace(/\s+$/, "");
  const changed: number[] = [];
  newLines.forEach((line, i) => {
    if (i >= oldLines.length || strip(line) !== strip(oldLines[i]!)) changed.push(i + 1);
  });
  return changed;
}

// Whether a disk version must reach the editor: there was no cached text, or
// it differs.
export function shouldReflectExternalChange(cached: string | undefined, disk: string): boolean {
  return cached === undefined || cached !== disk;
}
