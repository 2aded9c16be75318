import { useLayoutEffect, useState, type RefObject } from "react";

// The element's offsetTop, re-measured after every render: a virtual list uses it as its scroll
// margin, and anything drawn above the list can move it.
export function useOffsetTop(ref: RefObject<HTMLElement | null>): number {
  const [offset, setOffset] = useState(0);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- measured every render on purpose
  useLayoutEffect(() => {
    const top = ref.current?.offsetTop ?? 0;
    if (top !== offset) setOffset(top);
  });
  return offset;
}
