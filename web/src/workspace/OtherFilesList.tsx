import { useEffect, useMemo, useState } from "react";
import { FileName } from "../shared/FileName";
import { PlusIcon } from "../shared/icons";
import { Tooltip } from "../shared/Tooltip";
import { TruncatedTooltip } from "../shared/TruncatedTooltip";
import { absorbRecentFilesUnder, otherRecentFiles, subscribeRecentFiles } from "../stores/recentFiles";
import { mergeStable, otherFileEntries } from "./otherFiles";
import { openDocument } from "./openDocument";

export interface OtherFilesListProps {
  variant: "picker" | "sidebar";
  workspacePaths: readonly string[];
  activePath?: string;
  onOpenFiles?: () => void;
}

export function OtherFilesList({ variant, workspacePaths, activePath, onOpenFiles }: OtherFilesListProps) {
  const [list, setList] = useState<readonly string[]>(() => otherRecentFiles());
  const [expanded, setExpanded] = useState(false);
  const key = workspacePaths.join("\n");

  useEffect(() => {
    absorbRecentFilesUnder(workspacePaths);
    setList((shown) => mergeStable(shown, otherRecentFiles()));
    return subscribeRecentFiles(() => setList((shown) => mergeStable(shown, otherRecentFiles())));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  const all = useMemo(() => otherFileEntries(list, workspacePaths, Infinity), [list, workspacePaths]);
  const limit = variant === "sidebar" ? 8 : expanded ? Infinity : 3;
  const entries = useMemo(() => otherFileEntries(list, workspacePaths, limit), [list, workspacePaths, limit]);

  if (variant === "picker" && all.length === 0) return null;
  return (
    <section className={`lirn-other-files lirn-other-files--${variant}`} aria-label="Other files">
      <header className="lirn-section-header">
        <span>Other files</span>
        {variant === "picker" ? <span className="lirn-section-count">{all.length}</span> : null}
        {variant === "sidebar" ? (
          <Tooltip label="Open files…">
            <button type="button" className="lirn-icon-button" aria-label="Open files" onClick={onOpenFiles}>
              <PlusIcon size={14} />
            </button>
          </Tooltip>
        ) : null}
      </header>
      <ul className="lirn-list">
        {entries.map((e) => (
          <li key={e.path}>
            <TruncatedTooltip label={e.path} side="right">
              <button
                type="button"
                className="lirn-row"
                aria-label={e.ariaLabel}
                data-active={variant === "sidebar" && e.path === activePath ? "true" : undefined}
                aria-current={variant === "sidebar" && e.path === activePath ? "page" : undefined}
                onClick={() => void openDocument(e.path)}
              >
                <FileName name={e.filename} />
                {variant === "picker" || e.hasDuplicateDisplayName ? (
                  <span className="lirn-row__meta">{e.parentLabel}</span>
                ) : null}
              </button>
            </TruncatedTooltip>
          </li>
        ))}
      </ul>
      {variant === "picker" && all.length > 3 ? (
        <button type="button" className="lirn-link-button" onClick={() => setExpanded((x) => !x)}>
          {expanded ? "Show fewer" : "Show all"}
        </button>
      ) : null}
    </section>
  );
}
