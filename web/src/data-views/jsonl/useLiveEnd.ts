// The log's scroller: where the view is, and following the live end of a
// growing log (at the end, new records scroll into view; away from it, they
// are counted for the jump back).
import { useLayoutEffect, useRef, useState, type RefObject } from "react";
import { FIRST_VIEW_PX, type LogView } from "./useRecordLayout";

// This close to the end counts as at the end.
const LIVE_PX = 8;

interface LiveEndInput {
  body: RefObject<HTMLDivElement | null>;
  count: number;
  newestFirst: boolean;
  rowHeight: number;
  // The records shown are a head of the file.
  partial: boolean;
  textView: boolean;
  setView(view: LogView): void;
}

export function useLiveEnd({ body, count, newestFirst, rowHeight, partial, textView, setView }: LiveEndInput) {
  const atEnd = useRef(true);
  const prevCount = useRef(count);
  const shownHead = useRef(partial);
  const [arrived, setArrived] = useState(0);
  const [away, setAway] = useState(0);
  const onScroll = () => {
    const el = body.current;
    if (!el) return;
    setView({ top: el.scrollTop, height: el.clientHeight });
    atEnd.current = newestFirst ? el.scrollTop <= LIVE_PX : el.scrollHeight - el.clientHeight - el.scrollTop <= LIVE_PX;
    if (atEnd.current) setAway(0);
  };
  useLayoutEffect(() => {
    const el = body.current;
    const added = count - prevCount.current;
    prevCount.current = count;
    // The rest of a file whose head was shown is no new record.
    const wasHead = shownHead.current;
    shownHead.current = partial;
    if (!el || added <= 0 || wasHead) return;
    setArrived((a) => a + added);
    if (atEnd.current) el.scrollTop = newestFirst ? 0 : el.scrollHeight;
    else {
      if (newestFirst) el.scrollTop += rowHeight * added;
      setAway((a) => a + added);
    }
  }, [body, count, newestFirst, rowHeight, partial]);
  useLayoutEffect(() => {
    const el = body.current;
    if (el) setView({ top: el.scrollTop, height: el.clientHeight || FIRST_VIEW_PX });
  }, [body, textView, setView]);
  const jumpToNew = () => {
    const el = body.current;
    if (el) el.scrollTop = newestFirst ? 0 : el.scrollHeight;
    setAway(0);
  };
  return { arrived, away, onScroll, jumpToNew };
}
