import type { IndexStatus } from "./indexClient";

// How far a first build of the index is, as a bar.
export function BuildProgress({ status }: { status: IndexStatus }) {
  const progress = status.progress;
  if (status.state !== "building" || !progress || progress.total <= 0) return null;
  const done = Math.min(progress.done, progress.total);
  return (
    <div
      className="search-progress"
      role="progressbar"
      aria-label="Indexing document contents"
      aria-valuemin={0}
      aria-valuemax={progress.total}
      aria-valuenow={done}
      aria-valuetext={`${done.toLocaleString()} of ${progress.total.toLocaleString()} notes`}
    >
      <div className="search-progress__fill" style={{ width: `${(100 * done) / progress.total}%` }} />
    </div>
  );
}
