// A timer that runs once calls to `touch` have stopped for a while. Each
// call only moves the deadline and keeps the one timer already set, which
// waits out the rest when it fires: a burst of calls (a key each) sets no
// timer per call.
export class QuietTimer {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private due = 0;

  constructor(private readonly run: () => void) {}

  touch(ms: number): void {
    this.due = Date.now() + ms;
    this.timer ??= setTimeout(this.check, ms);
  }

  get pending(): boolean {
    return this.timer !== null;
  }

  cancel(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  private readonly check = () => {
    const rest = this.due - Date.now();
    if (rest > 0) {
      this.timer = setTimeout(this.check, rest);
      return;
    }
    this.timer = null;
    this.run();
  };
}
