// Tracks open fences ("```", "~~~", "$$") and HTML comments line by line, so
// that piece boundaries never fall inside one.
const FENCE = /^ {0,3}(`{3,}|~{3,}|\${2,})/;
const COMMENT_OPEN = /^ {0,3}<!--/;

export class FenceTracker {
  fence: string | null = null;
  comment = false;

  get closed(): boolean {
    return this.fence === null && !this.comment;
  }

  advance(line: string): void {
    if (this.comment) {
      if (line.includes("-->")) this.comment = false;
      return;
    }
    if (this.fence !== null) {
      const trimmed = line.trim();
      const ch = this.fence[0]!;
      if (trimmed.length >= this.fence.length && [...trimmed].every((c) => c === ch)) this.fence = null;
      return;
    }
    // Only a line starting with a space or a fence or comment character can open one.
    const c = line.charCodeAt(0);
    if (c !== 32 && c !== 96 && c !== 126 && c !== 36 && c !== 60) return;
    const m = FENCE.exec(line);
    if (m) {
      const run = m[1]!;
      const ch = run[0]!;
      const rest = line.slice(m[0].length);
      if (ch === "~" || !rest.includes(ch)) {
        this.fence = run;
        return;
      }
    }
    if (COMMENT_OPEN.test(line) && !line.includes("-->")) this.comment = true;
  }
}
