// The source view of a data file: the source editor, loaded on first use.
import { lazy, Suspense } from "react";
import { useDataViewState } from "./dataText";
import type { SourceDescriptor } from "../source-editor/sourceHandle";

const SourceEditor = lazy(() => import("../source-editor/SourceEditor"));

export function SourcePane({
  filePath,
  content,
  active,
  source,
}: {
  filePath: string;
  content: string;
  active: boolean;
  source: SourceDescriptor;
}) {
  const revealLine = useDataViewState((s) => s.revealLine[filePath]);
  const clearReveal = useDataViewState((s) => s.clearReveal);
  return (
    <div className="data-text__body">
      <Suspense fallback={null}>
        <SourceEditor
          filePath={filePath}
          content={content}
          active={active}
          source={source}
          revealLine={revealLine}
          onRevealed={() => clearReveal(filePath)}
        />
      </Suspense>
    </div>
  );
}
