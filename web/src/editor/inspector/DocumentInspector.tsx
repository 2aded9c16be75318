// The panel beside a note: its name, when it was edited, its counts, the
// notes linking to it and an outline that follows the reading position.
import { useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { ChevronRightIcon, XIcon } from "../../shared/icons";
import { lastPathSegment } from "../../shared/paths";
import { formatRelativeTime } from "../../shared/time";
import { queryKeys } from "../../stores/queryClient";
import { useWorkspaceStore } from "../../stores/workspace";
import { findEntry, type TreeEntry } from "../../stores/workspaceTree";
import { OUTLINE_DEFAULT_PITCH, OUTLINE_WINDOW_ABOVE, outlineWindow, type OutlineHeading } from "./outline";
import { useOutlineStore } from "./outlineStore";
import { PanelThumb } from "./PanelThumb";
import { useDocumentStats } from "./statsState";
import "./inspector.css";

const CLOSE_DELAY_MS = 90;
const REVEAL_MS = 130;

// A note that links to this one, and the line holding the link.
export interface InspectorBacklink {
  sourceFile: string;
  sourceLine: string;
}

const NO_BACKLINKS: readonly InspectorBacklink[] = [];

export interface DocumentInspectorProps {
  headings: OutlineHeading[];
  filePath: string;
  workspacePath: string;
  displayName?: string;
  active: boolean;
  activeOutlineIndex: number;
  plainText: boolean;
  onHeadingSelect(index: number): void;
  // From the workspace index, which the workspace reads for the inspector.
  backlinks?: readonly InspectorBacklink[];
}

const countOf = (n: number, one: string) => `${n} ${n === 1 ? one : `${one}s`}`;
const reducedMotion = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

// A block whose height animates open and closed.
function Reveal({ open, children }: { open: boolean; children: React.ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(open);
  useLayoutEffect(() => {
    const el = ref.current;
    if (open) setShown(true);
    if (!el || reducedMotion()) {
      if (!open) setShown(false);
      return;
    }
    const full = el.scrollHeight;
    el.style.transition = `height ${REVEAL_MS}ms ease`;
    el.style.height = `${open ? 0 : full}px`;
    requestAnimationFrame(() => {
      el.style.height = `${open ? full : 0}px`;
    });
    const t = setTimeout(() => {
      el.style.height = "";
      el.style.transition = "";
      if (!open) setShown(false);
    }, REVEAL_MS);
    return () => clearTimeout(t);
  }, [open]);
  return (
    <div ref={ref} className="document-inspector__reveal" style={{ overflow: "hidden" }}>
      {shown || open ? children : null}
    </div>
  );
}

function Outline({
  headings,
  activeIndex,
  onSelect,
  panelOpen,
}: {
  headings: OutlineHeading[];
  activeIndex: number;
  onSelect(i: number): void;
  panelOpen: boolean;
}) {
  const list = useRef<HTMLDivElement>(null);
  const [pitch, setPitch] = useState<number | null>(null);
  const [scroll, setScroll] = useState({ top: 0, height: 0 });
  const windowed = headings.length > OUTLINE_WINDOW_ABOVE;

  // Measure one drawn row for the pitch of a windowed outline.
  // eslint-disable-next-line react-hooks/exhaustive-deps -- rows may have no height yet, so retry each render until measured
  useLayoutEffect(() => {
    if (!windowed || pitch !== null) return;
    const row = list.current?.querySelector<HTMLElement>(".document-inspector__heading");
    if (row && row.offsetHeight > 0) setPitch(row.offsetHeight + 2);
  });

  // On opening, bring the active heading into view (centred when windowed);
  // later moves of the active heading leave the list where the user put it.
  const latest = useRef({ activeIndex, windowed, pitch });
  latest.current = { activeIndex, windowed, pitch };
  useEffect(() => {
    const { activeIndex: at, windowed: win, pitch: measured } = latest.current;
    const el = list.current;
    if (!panelOpen || at < 0 || !el) return;
    if (win) {
      const p = measured ?? OUTLINE_DEFAULT_PITCH;
      el.scrollTop = Math.max(0, at * p + p / 2 - el.clientHeight / 2);
      setScroll({ top: el.scrollTop, height: el.clientHeight });
    } else el.querySelector<HTMLElement>('[data-active="true"]')?.scrollIntoView?.({ block: "nearest" });
  }, [panelOpen]);

  if (headings.length === 0) return <p className="document-inspector__empty">No headings yet</p>;
  const row = (h: OutlineHeading, style?: React.CSSProperties) => (
    <button
      key={h.index}
      type="button"
      className="document-inspector__heading"
      data-level={h.level}
      data-active={h.index === activeIndex ? "true" : undefined}
      aria-current={h.index === activeIndex ? "location" : undefined}
      style={style}
      onClick={() => onSelect(h.index)}
    >
      {h.text || "Untitled"}
    </button>
  );
  if (!windowed)
    return (
      <div ref={list} className="document-inspector__outline">
        {headings.map((h) => row(h))}
      </div>
    );
  const p = pitch ?? OUTLINE_DEFAULT_PITCH;
  const { start, end } = outlineWindow(
    headings.length,
    p,
    scroll.top,
    scroll.height,
    pitch !== null && scroll.height > 0,
  );
  return (
    <div
      ref={list}
      className="document-inspector__outline document-inspector__outline--windowed"
      data-windowed="true"
      onScroll={(e) => setScroll({ top: e.currentTarget.scrollTop, height: e.currentTarget.clientHeight })}
    >
      <div style={{ position: "relative", height: headings.length * p }}>
        {headings.slice(start, end).map((h) => row(h, { position: "absolute", top: h.index * p, left: 0, right: 0 }))}
      </div>
    </div>
  );
}

// The panel's word count: its own subscriber, so counts moving while the
// user types redraw this line only, and nothing while the panel is closed.
function WordCount({ filePath }: { filePath: string }) {
  const stats = useDocumentStats(filePath);
  return stats ? <span>{stats.stats.words} words</span> : null;
}

function modifiedAt(entries: TreeEntry[] | undefined, path: string): number | undefined {
  return entries ? findEntry(entries, path)?.mtimeMs : undefined;
}

export function DocumentInspector(props: DocumentInspectorProps) {
  const { headings, filePath, workspacePath, displayName, activeOutlineIndex, plainText, onHeadingSelect } = props;
  const backlinks = props.backlinks ?? NO_BACKLINKS;
  const [open, setOpen] = useState(false);
  const [linksOpen, setLinksOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLElement>(null);
  const header = useRef<HTMLElement>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const tree = useQuery<TreeEntry[]>({
    queryKey: queryKeys.directory(workspacePath),
    enabled: false,
    staleTime: Infinity,
  }).data;
  const mtime = modifiedAt(tree, filePath);

  const cancelClose = useCallback(() => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = null;
  }, []);
  const closeSoon = () => {
    cancelClose();
    closeTimer.current = setTimeout(() => setOpen(false), CLOSE_DELAY_MS);
  };
  const closeNow = useCallback(() => {
    cancelClose();
    setOpen(false);
  }, [cancelClose]);
  useEffect(() => cancelClose, [cancelClose]);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") closeNow();
    };
    const onPress = (e: MouseEvent) => {
      if (!(e.target instanceof Node && root.current?.contains(e.target))) closeNow();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("mousedown", onPress, true);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("mousedown", onPress, true);
    };
  }, [open, closeNow]);
  useEffect(() => {
    if (!props.active) closeNow();
  }, [props.active, closeNow]);

  return (
    <div ref={root} className="document-inspector" data-open={open ? "true" : "false"}>
      <button
        type="button"
        className="document-inspector__edge"
        aria-label="Open document inspector"
        aria-expanded={open}
        onPointerEnter={() => {
          cancelClose();
          setOpen(true);
        }}
        onPointerLeave={closeSoon}
        onFocus={() => setOpen(true)}
        onClick={() => setOpen((o) => !o)}
      />
      {open ? (
        <aside
          ref={panel}
          className="document-inspector__panel"
          aria-label="Document inspector"
          onPointerEnter={cancelClose}
          onPointerLeave={closeSoon}
        >
          <header ref={header} className="document-inspector__header">
            <div className="document-inspector__title">{displayName || lastPathSegment(filePath)}</div>
            {mtime !== undefined ? (
              <div className="document-inspector__edited">Edited {formatRelativeTime(mtime)}</div>
            ) : null}
            <button
              type="button"
              className="document-inspector__close"
              aria-label="Close document inspector"
              onClick={closeNow}
            >
              <XIcon size={14} />
            </button>
          </header>
          <div className="document-inspector__summary">
            <WordCount filePath={filePath} />
            {!plainText ? <span>{countOf(headings.length, "heading")}</span> : null}
            {backlinks.length > 0 ? <span>{countOf(backlinks.length, "backlink")}</span> : null}
          </div>
          {backlinks.length > 0 ? (
            <section className="document-inspector__section">
              <button
                type="button"
                className="document-inspector__toggle"
                aria-expanded={linksOpen}
                onClick={() => setLinksOpen(!linksOpen)}
              >
                <ChevronRightIcon size={12} className="document-inspector__chevron" />
                Linked from · {backlinks.length}
              </button>
              <Reveal open={linksOpen}>
                <ul className="document-inspector__backlinks">
                  {backlinks.map((b, i) => (
                    <li key={`${b.sourceFile}:${i}`}>
                      <button
                        type="button"
                        onClick={() => useWorkspaceStore.getState().openFile(b.sourceFile, workspacePath)}
                      >
                        <span className="document-inspector__backlink-name">{lastPathSegment(b.sourceFile)}</span>
                        <span className="document-inspector__backlink-line">{b.sourceLine}</span>
                      </button>
                    </li>
                  ))}
                </ul>
              </Reveal>
            </section>
          ) : null}
          {!plainText ? (
            <section className="document-inspector__section">
              <h3 className="document-inspector__section-title">Outline</h3>
              <Outline
                headings={headings}
                activeIndex={activeOutlineIndex}
                onSelect={onHeadingSelect}
                panelOpen={open}
              />
            </section>
          ) : null}
          <PanelThumb panel={panel} header={header} />
        </aside>
      ) : null}
    </div>
  );
}

const NO_HEADINGS: OutlineHeading[] = [];

// The inspector of one pane, fed by its editor's outline.
export function PaneInspector({
  filePath,
  workspacePath,
  active,
  plainText,
  backlinks,
}: {
  filePath: string;
  workspacePath: string;
  active: boolean;
  plainText: boolean;
  backlinks: readonly InspectorBacklink[];
}) {
  const outline = useOutlineStore((s) => s.outlines[filePath]);
  return (
    <DocumentInspector
      headings={outline?.headings ?? NO_HEADINGS}
      filePath={filePath}
      workspacePath={workspacePath}
      active={active}
      activeOutlineIndex={outline?.activeIndex ?? -1}
      plainText={plainText}
      onHeadingSelect={(i) => outline?.select(i)}
      backlinks={backlinks}
    />
  );
}
