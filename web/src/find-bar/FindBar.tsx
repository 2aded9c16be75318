import { useEffect, useRef } from "react";
import {
  closeFindBar,
  counterText,
  next,
  prev,
  setQuery,
  toggleCaseSensitive,
  useFindBarStore,
  type MatchInfo,
} from "../stores/findBar";

export interface FindBarProps {
  filePath: string;
  active: boolean;
  // Connects the editor's document to the bar; returns the first match info.
  register(): MatchInfo | null;
}

export function FindBar({ filePath, active, register }: FindBarProps) {
  const open = useFindBarStore((s) => s.open);
  const query = useFindBarStore((s) => s.query);
  const caseSensitive = useFindBarStore((s) => s.caseSensitive);
  const currentIndex = useFindBarStore((s) => s.currentIndex);
  const total = useFindBarStore((s) => s.total);
  const searching = useFindBarStore((s) => s.searching);
  const focusCounter = useFindBarStore((s) => s.focusCounter);
  const input = useRef<HTMLInputElement>(null);
  const registerRef = useRef(register);
  registerRef.current = register;
  const wasActive = useRef(active);

  useEffect(() => {
    if (!open || !active) return;
    registerRef.current();
    input.current?.focus();
    input.current?.select();
  }, [focusCounter, open, active]);

  useEffect(() => {
    if (wasActive.current && !active) closeFindBar(false);
    wasActive.current = active;
  }, [active, filePath]);

  if (!open || !active) return null;
  const noMatches = total === 0;
  return (
    <div role="search" className="lirn-find-bar" aria-label="Find in document" data-file={filePath}>
      <input
        ref={input}
        className="lirn-find-bar__input"
        type="text"
        placeholder="Find in document"
        aria-label="Find in document"
        value={query}
        spellCheck={false}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            if (e.shiftKey) prev();
            else next();
          } else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            closeFindBar(true);
          }
        }}
      />
      <span className="lirn-find-bar__count" aria-live="polite">
        {counterText({ query, currentIndex, total, searching })}
      </span>
      <button
        type="button"
        className="lirn-find-bar__button"
        aria-label="Match case"
        title="Match case"
        aria-pressed={caseSensitive}
        onClick={toggleCaseSensitive}
      >
        Aa
      </button>
      <button
        type="button"
        className="lirn-find-bar__button"
        aria-label="Previous match"
        title="Previous match"
        disabled={noMatches}
        onClick={prev}
      >
        ↑
      </button>
      <button
        type="button"
        className="lirn-find-bar__button"
        aria-label="Next match"
        title="Next match"
        disabled={noMatches}
        onClick={next}
      >
        ↓
      </button>
      <button
        type="button"
        className="lirn-find-bar__button"
        aria-label="Close find bar"
        title="Close find bar"
        onClick={() => closeFindBar(true)}
      >
        ×
      </button>
    </div>
  );
}
