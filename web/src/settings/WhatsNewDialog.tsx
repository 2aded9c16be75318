import { useEffect, useRef, useState } from "react";
import { expandShortcutPlaceholders, hasPrimaryModifier } from "../shared/keys";
import { useOverlayStore } from "../stores/overlay";
import { releaseNoteFor, type ReleaseNote } from "./releaseNotes";
import { getVersion, markWhatsNewSeen, openChangelog } from "./whatsNew";
import "./settings.css";

export function WhatsNewDialog() {
  const open = useOverlayStore((s) => s.whatsNewOpen);
  const [release, setRelease] = useState<{ version: string; note: ReleaseNote } | null>(null);
  useEffect(() => {
    if (!open) return setRelease(null);
    let live = true;
    void getVersion().then((version) => {
      if (!live) return;
      const note = version ? releaseNoteFor(version) : undefined;
      if (!version || !note) {
        useOverlayStore.getState().closeWhatsNew();
        void openChangelog(version);
        return;
      }
      setRelease({ version, note });
    });
    return () => {
      live = false;
    };
  }, [open]);
  if (!open || !release) return null;
  return <Dialog version={release.version} note={release.note} />;
}

function Dialog({ version, note }: { version: string; note: ReleaseNote }) {
  const ref = useRef<HTMLDivElement>(null);
  const close = () => {
    markWhatsNewSeen(version);
    useOverlayStore.getState().closeWhatsNew();
  };
  useEffect(() => ref.current?.focus(), []);
  return (
    <div className="whats-new__backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div
        ref={ref}
        className="whats-new"
        role="dialog"
        aria-modal="true"
        aria-label="What’s new in Lirn"
        tabIndex={-1}
        onKeyDown={(e) => {
          if (e.key === "Escape" && !hasPrimaryModifier(e)) {
            e.preventDefault();
            e.stopPropagation();
            close();
          }
        }}
      >
        <p className="whats-new__version">Version {version}</p>
        <h1>What’s new in Lirn</h1>
        {note.highlights.map((h) => (
          <div key={h.title} className="whats-new__item">
            <h2>{h.title}</h2>
            <p>{expandShortcutPlaceholders(h.body)}</p>
          </div>
        ))}
        <div className="whats-new__footer">
          <a
            href="#"
            onClick={(e) => {
              e.preventDefault();
              void openChangelog(version);
            }}
          >
            All changes in {version}
          </a>
          <button type="button" className="lirn-button" onClick={close}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
