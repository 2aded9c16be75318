// What one editor instance started: timers that run only while it lives, and
// subscriptions that end with it.
export class EditorLifetime {
  disposed = false;
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();
  private readonly ends: (() => void)[] = [];

  later = (run: () => void, ms: number): void => {
    const t = setTimeout(() => {
      this.timers.delete(t);
      if (!this.disposed) run();
    }, ms);
    this.timers.add(t);
  };

  onEnd(end: () => void): void {
    this.ends.push(end);
  }

  end(): void {
    this.disposed = true;
    for (const e of this.ends) e();
    for (const t of this.timers) clearTimeout(t);
  }
}
