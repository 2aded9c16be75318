// Fenced code tracking shared by the line scanners (style detection, chunk
// splitting, outline): a fence opens with three or more backticks or tildes
// after up to three spaces and closes with the same character, at least as long.
export class FenceTracker {
  private open: { char: string; length: number } | null = null;

  get inFence(): boolean {
    return this.open !== null;
  }

  // The open fence as a short string ("" outside any), for resuming a scan.
  get state(): string {
    return this.open ? `${this.open.char}${this.open.length}` : "";
  }

  resume(state: string): void {
    this.open = state ? { char: state[0]!, length: Number(state.slice(1)) } : null;
  }

  // Feeds one line; returns true when the line belongs to a fence (including
  // its opening and closing lines).
  feed(line: string): boolean {
    if (!this.open && !mayOpen(line)) return false;
    const m = /^ {0,3}(`{3,}|~{3,})(.*)$/.exec(line.replace(/\r?\n$/, ""));
    if (this.open) {
      if (m && m[1]![0] === this.open.char && m[1]!.length >= this.open.length && m[2]!.trim() === "") this.open = null;
      return true;
    }
    if (m && !(m[1]![0] === "`" && m[2]!.includes("`"))) {
      this.open = { char: m[1]![0]!, length: m[1]!.length };
      return true;
    }
    return false;
  }
}

// Whether a line can be a fence line at all: a backtick or tilde after at
// most three spaces (a quick test before the pattern, for long notes).
function mayOpen(line: string): boolean {
  let i = 0;
  while (i < 3 && line.charCodeAt(i) === 32) i++;
  const c = line.charCodeAt(i);
  return c === 96 || c === 126;
}
