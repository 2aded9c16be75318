// The title of a data view: the file's name, a meta line, actions and the
// switch between the structured view and the source.
import { memo, type ReactNode } from "react";
import { splitDisplayName } from "../shared/fileKinds";
import { formatRelativeTime } from "../shared/time";

export interface DataTitleProps {
  name: string;
  meta: string;
  mtimeMs?: number;
  structuredLabel: "Table" | "Fields" | "Records";
  textView: boolean;
  onSwitch(textView: boolean): void;
  actions?: ReactNode;
}

// Memoised: a scrolled grid draws its rows again, not its title.
export const DataTitle = memo(function DataTitle({
  name,
  meta,
  mtimeMs,
  structuredLabel,
  textView,
  onSwitch,
  actions,
}: DataTitleProps) {
  const { base, extension } = splitDisplayName(name);
  const edited = mtimeMs !== undefined ? ` · edited ${formatRelativeTime(mtimeMs)}` : "";
  return (
    <header className="data-title">
      <div className="data-title__text">
        <h1 className="data-title__name">
          <span className="data-title__base">{base}</span>
          {extension ? <span className="data-title__ext">{extension}</span> : null}
        </h1>
        <p className="data-title__meta">
          {meta}
          {edited}
        </p>
      </div>
      <div className="data-title__actions">
        {actions}
        <div className="data-title__switch" role="group" aria-label="View">
          <button type="button" aria-pressed={!textView} data-active={!textView} onClick={() => onSwitch(false)}>
            {structuredLabel}
          </button>
          <button type="button" aria-pressed={textView} data-active={textView} onClick={() => onSwitch(true)}>
            Source
          </button>
        </div>
      </div>
    </header>
  );
});
