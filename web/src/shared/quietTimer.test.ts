import { afterEach, expect, test, vi } from "vitest";
import { QuietTimer } from "./quietTimer";

afterEach(() => vi.useRealTimers());

test("runs once, the given time after the last touch; a cancel drops it", () => {
  vi.useFakeTimers();
  const run = vi.fn();
  const timer = new QuietTimer(run);
  timer.touch(200);
  vi.advanceTimersByTime(150);
  timer.touch(200);
  vi.advanceTimersByTime(150);
  timer.touch(100);
  expect(timer.pending).toBe(true);
  vi.advanceTimersByTime(99);
  expect(run).not.toHaveBeenCalled();
  vi.advanceTimersByTime(1);
  expect(run).toHaveBeenCalledTimes(1);
  expect(timer.pending).toBe(false);

  timer.touch(50);
  timer.cancel();
  vi.advanceTimersByTime(500);
  expect(run).toHaveBeenCalledTimes(1);
  expect(timer.pending).toBe(false);
});

test("a touch from the run itself sets the timer again", () => {
  vi.useFakeTimers();
  let runs = 0;
  const timer: QuietTimer = new QuietTimer(() => {
    if (++runs === 1) timer.touch(30);
  });
  timer.touch(10);
  vi.advanceTimersByTime(10);
  expect(runs).toBe(1);
  vi.advanceTimersByTime(30);
  expect(runs).toBe(2);
});
