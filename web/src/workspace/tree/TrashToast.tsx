import { useEffect, useState } from "react";
import { useWorkspaceStore } from "../../stores/workspace";
import { trashToastText, undoTrash } from "./trash";

export function TrashToast() {
  const pending = useWorkspaceStore((s) => s.pendingTrash);
  const [shown, setShown] = useState(pending);
  const [closing, setClosing] = useState(false);
  useEffect(() => {
    if (pending.length > 0) {
      setShown(pending);
      setClosing(false);
      return;
    }
    setClosing(true);
    const t = setTimeout(() => setShown([]), 100);
    return () => clearTimeout(t);
  }, [pending]);
  if (shown.length === 0) return null;
  return (
    <div className="lirn-trash-toast" data-closing={closing ? "true" : undefined} role="status">
      <span>{trashToastText(shown)}</span>
      <button type="button" className="lirn-link-button" onClick={undoTrash}>
        Undo
      </button>
    </div>
  );
}
