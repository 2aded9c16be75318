// The frame every delimited or record view shares: its title with the switch
// to the source, the source itself or the structured view, and the overlays
// (jumps, find) that only the structured view has.
import type { CSSProperties, KeyboardEvent, ReactNode } from "react";
import { SourceHandleContext } from "../source-editor/sourceHandle";
import { DataTitle, type DataTitleProps } from "./DataTitle";

interface Props {
  className: string;
  style?: CSSProperties;
  onKeyDown?(e: KeyboardEvent): void;
  title: Omit<DataTitleProps, "textView">;
  textView: boolean;
  // Only the file's head is in: the source waits for the whole.
  partial: boolean;
  source: ReactNode;
  overlays: ReactNode;
  menu: ReactNode;
  children: ReactNode;
}

// These views keep no handle on their source pane.
const noHandle = () => {};

export function DataViewFrame(p: Props) {
  return (
    <SourceHandleContext.Provider value={noHandle}>
      <div className={p.className} style={p.style} onKeyDown={p.onKeyDown}>
        <DataTitle {...p.title} textView={p.textView} />
        {p.textView && p.partial ? <p className="data-view__state">Loading...</p> : p.textView ? p.source : p.children}
        {!p.textView ? p.overlays : null}
        {p.menu}
      </div>
    </SourceHandleContext.Provider>
  );
}
