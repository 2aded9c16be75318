// Drop zones for the workspace folder itself: the tree's whole area and its
// four edges, so a drop beside every row lands at the top level.
import { useDroppable } from "@dnd-kit/core";
import { EDGE_IDS, TREE_ROOT_ID } from "./treeModel";

function EdgeDropZone({ id, index }: { id: string; index: number }) {
  const edge = useDroppable({ id });
  return <div ref={edge.setNodeRef} className={`lirn-tree-edge lirn-tree-edge--${index}`} />;
}

export function RootDropZones() {
  const root = useDroppable({ id: TREE_ROOT_ID });
  return (
    <>
      <div ref={root.setNodeRef} className="lirn-tree-root-zone" />
      {EDGE_IDS.map((id, i) => (
        <EdgeDropZone key={id} id={id} index={i} />
      ))}
    </>
  );
}
