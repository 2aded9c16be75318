import { lazy, Suspense, useState, type ComponentType } from "react";
import { useOverlayStore, type OverlayState } from "../stores/overlay";

// An overlay that draws nothing while closed loads its code the first time it
// opens, so a window that never opens it never parses it. Once loaded it stays
// mounted and handles its own open and closed states as before.
export function lazyOverlay<P extends object>(
  isOpen: (s: OverlayState) => boolean,
  load: () => Promise<ComponentType<P>>,
): ComponentType<P> {
  const Loaded = lazy(async () => ({ default: await load() }));
  function Overlay(props: P) {
    const open = useOverlayStore(isOpen);
    const [wanted, setWanted] = useState(open);
    if (open && !wanted) setWanted(true);
    if (!wanted) return null;
    return (
      <Suspense fallback={null}>
        <Loaded {...props} />
      </Suspense>
    );
  }
  return Overlay;
}
