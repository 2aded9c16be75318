// A note no formatted editor can draw in time, as plain text in the source
// editor, which draws only the lines in sight and saves like the others.
import { lazy, Suspense } from "react";
import { EditorNotice } from "./EditorNotice";

const SourceEditor = lazy(() => import("../../source-editor/SourceEditor"));

export interface SourceNoteViewProps {
  filePath: string;
  content: string;
  active: boolean;
  notice?: string;
}

export function SourceNoteView({ filePath, content, active, notice }: SourceNoteViewProps) {
  return (
    <div className="data-text__body lirn-source-note">
      {notice ? <EditorNotice text={notice} /> : null}
      <Suspense fallback={null}>
        <SourceEditor filePath={filePath} content={content} active={active} source={{ kind: "text" }} />
      </Suspense>
    </div>
  );
}
