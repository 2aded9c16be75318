import { DndContext, PointerSensor, closestCenter, useSensor, useSensors, type DragEndEvent } from "@dnd-kit/core";
import { restrictToHorizontalAxis, restrictToParentElement } from "@dnd-kit/modifiers";
import { SortableContext, horizontalListSortingStrategy, useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { displayNameOf } from "../../shared/fileKinds";
import { XIcon } from "../../shared/icons";
import { lastPathSegment, relativeTo } from "../../shared/paths";
import { Tooltip } from "../../shared/Tooltip";
import { useWorkspaceStore, wrappedTabIndex } from "../../stores/workspace";
import type { TabRecord } from "../../stores/tabRecords";
import { dragRegion } from "../../shared/dragRegion";
import { useExternalChangeStore } from "../../documents/externalChanges";

const CLOSE_ANIMATION_MS = 120;

// Closes by path once the animation has run, so a close started during
// another one never hits a shifted index.
export function closeTabAnimated(path: string, setClosing: (fn: (s: Set<string>) => Set<string>) => void) {
  setClosing((s) => new Set(s).add(path));
  setTimeout(() => {
    useWorkspaceStore.getState().closeTabByPath(path);
    setClosing((s) => {
      const next = new Set(s);
      next.delete(path);
      return next;
    });
  }, CLOSE_ANIMATION_MS);
}

function Tab({
  tab,
  index,
  active,
  closing,
  onClose,
}: {
  tab: TabRecord;
  index: number;
  active: boolean;
  closing: boolean;
  onClose(): void;
}) {
  const sortable = useSortable({ id: tab.filePath });
  const name = displayNameOf(lastPathSegment(tab.filePath));
  const changed = useExternalChangeStore((s) => s.changedFiles[tab.filePath] !== undefined);
  const style = { transform: CSS.Translate.toString(sortable.transform), transition: sortable.transition };
  return (
    <Tooltip label={tab.workspacePath ? relativeTo(tab.workspacePath, tab.filePath) : tab.filePath}>
      <div
        ref={sortable.setNodeRef}
        style={style}
        {...sortable.attributes}
        {...sortable.listeners}
        role="tab"
        aria-selected={active}
        tabIndex={active ? 0 : -1}
        className="lirn-tab"
        data-active={active ? "true" : undefined}
        data-closing={closing ? "true" : undefined}
        data-external-change={!active && changed ? "true" : undefined}
        data-index={index}
        onClick={() => {
          if (!closing) useWorkspaceStore.getState().setActiveTab(index);
        }}
        onAuxClick={(e) => {
          if (e.button === 1) onClose();
        }}
        onKeyDown={(e) => {
          const s = useWorkspaceStore.getState();
          if (e.key === "Enter" || e.key === " ") {
            e.preventDefault();
            s.setActiveTab(index);
          } else if (e.key === "Delete" || e.key === "Backspace") {
            e.preventDefault();
            e.stopPropagation();
            onClose();
          } else if (e.key === "ArrowLeft" || e.key === "ArrowRight") {
            e.preventDefault();
            const next = wrappedTabIndex(index, e.key === "ArrowRight" ? 1 : -1, s.openTabs.length);
            s.setActiveTab(next);
            requestAnimationFrame(() =>
              document.querySelector<HTMLElement>(`.lirn-tab[data-index="${next}"]`)?.focus(),
            );
          }
        }}
      >
        <span className="lirn-tab__name">{name}</span>
        <button
          type="button"
          className="lirn-tab__close"
          tabIndex={-1}
          aria-label={`Close ${name}`}
          onPointerDown={(e) => e.stopPropagation()}
          onClick={(e) => {
            e.stopPropagation();
            onClose();
          }}
        >
          <XIcon size={12} />
        </button>
      </div>
    </Tooltip>
  );
}

export function TabBar() {
  const tabs = useWorkspaceStore((s) => s.openTabs);
  const active = useWorkspaceStore((s) => s.activeTabIndex);
  const [closing, setClosing] = useState<Set<string>>(new Set());
  const strip = useRef<HTMLDivElement>(null);
  const [overflow, setOverflow] = useState("none");
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 4 } }));

  const measure = () => {
    const el = strip.current;
    if (!el) return;
    const left = el.scrollLeft > 2;
    const right = el.scrollLeft + el.clientWidth < el.scrollWidth - 2;
    setOverflow(left && right ? "both" : left ? "left" : right ? "right" : "none");
  };
  useLayoutEffect(measure, [tabs]);
  useEffect(() => {
    const el = strip.current?.querySelector<HTMLElement>(`.lirn-tab[data-index="${active}"]`);
    const box = strip.current;
    if (!el || !box) return;
    const margin = 32;
    const behavior: ScrollBehavior = window.matchMedia?.("(prefers-reduced-motion: reduce)").matches
      ? "auto"
      : "smooth";
    if (el.offsetLeft - margin < box.scrollLeft) box.scrollTo?.({ left: el.offsetLeft - margin, behavior });
    else if (el.offsetLeft + el.offsetWidth + margin > box.scrollLeft + box.clientWidth)
      box.scrollTo?.({ left: el.offsetLeft + el.offsetWidth + margin - box.clientWidth, behavior });
  }, [active]);
  useEffect(() => {
    const tab = tabs[active];
    if (tab) useExternalChangeStore.getState().dismissChanges(tab.filePath);
  }, [active, tabs]);

  if (tabs.length === 0) return null;
  const onDragEnd = (e: DragEndEvent) => {
    (document.activeElement as HTMLElement | null)?.blur?.();
    if (!e.over) return;
    const from = tabs.findIndex((t) => t.filePath === e.active.id);
    const to = tabs.findIndex((t) => t.filePath === e.over!.id);
    useWorkspaceStore.getState().reorderTabs(from, to);
  };
  return (
    <div className="lirn-tabbar">
      <DndContext
        sensors={sensors}
        collisionDetection={closestCenter}
        modifiers={[restrictToHorizontalAxis, restrictToParentElement]}
        onDragStart={() => (document.activeElement as HTMLElement | null)?.blur?.()}
        onDragEnd={onDragEnd}
      >
        <SortableContext items={tabs.map((t) => t.filePath)} strategy={horizontalListSortingStrategy}>
          <div ref={strip} className="lirn-tabbar__strip" role="tablist" data-overflow={overflow} onScroll={measure}>
            {tabs.map((tab, i) => (
              <Tab
                key={tab.filePath}
                tab={tab}
                index={i}
                active={i === active}
                closing={closing.has(tab.filePath)}
                onClose={() => closeTabAnimated(tab.filePath, setClosing)}
              />
            ))}
          </div>
        </SortableContext>
      </DndContext>
      <div className="lirn-tabbar__drag" {...dragRegion} />
    </div>
  );
}
