// Runs after n animation frames, or after a short timer when the window is
// hidden (a hidden window runs no animation frames).
export function afterFrames(n: number, run: () => void, fallbackMs = 100): () => void {
  let done = false;
  let frame = 0;
  const finish = () => {
    if (done) return;
    done = true;
    clearTimeout(timer);
    if (frame && typeof cancelAnimationFrame === "function") cancelAnimationFrame(frame);
    run();
  };
  const timer = setTimeout(finish, fallbackMs);
  if (typeof requestAnimationFrame === "function") {
    let left = n;
    const step = () => {
      if (--left <= 0) finish();
      else frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
  }
  return () => {
    done = true;
    clearTimeout(timer);
    if (frame && typeof cancelAnimationFrame === "function") cancelAnimationFrame(frame);
  };
}
