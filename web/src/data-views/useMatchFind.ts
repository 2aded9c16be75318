// Find in a data view: the find bar asks for a query's matches and steps
// through them; the view marks them and brings the current one into view.
import { useRef, useState } from "react";

interface Matches<M> {
  list: M[];
  current: number;
}

interface Found {
  currentIndex: number;
  total: number;
}

export interface MatchFindOptions<M> {
  // Every match of a non-empty query, in the view's order.
  search(query: string, caseSensitive: boolean): M[];
  // Where a new search starts; the first match when not given.
  startAt?(list: M[]): number;
  // Brings a match into view: after a search, or `stepped` to by the user.
  reveal(match: M, stepped: boolean): void;
  onClear?(refocus: boolean): void;
}

export interface MatchFind<M> {
  matches: Matches<M>;
  // Made once: the find bar keeps it while the view draws again.
  controller: {
    update(query: string, caseSensitive: boolean): Found;
    step(direction: 1 | -1): Found;
    clear(refocus: boolean): void;
  };
}

export function useMatchFind<M>(options: MatchFindOptions<M>): MatchFind<M> {
  const [matches, setMatches] = useState<Matches<M>>({ list: [], current: -1 });
  const latest = useRef({ options, matches });
  latest.current = { options, matches };
  const controller = useRef<MatchFind<M>["controller"] | null>(null);
  if (!controller.current)
    controller.current = {
      update(query, caseSensitive) {
        const { options: o } = latest.current;
        const list = query ? o.search(query, caseSensitive) : [];
        const current = list.length ? Math.max(0, o.startAt?.(list) ?? 0) : -1;
        setMatches({ list, current });
        if (current >= 0) o.reveal(list[current]!, false);
        return { currentIndex: current, total: list.length };
      },
      step(direction) {
        const { list, current } = latest.current.matches;
        if (list.length === 0) return { currentIndex: -1, total: 0 };
        const next = (Math.max(0, current) + (current < 0 ? 0 : direction) + list.length) % list.length;
        setMatches({ list, current: next });
        latest.current.options.reveal(list[next]!, true);
        return { currentIndex: next, total: list.length };
      },
      clear(refocus) {
        setMatches({ list: [], current: -1 });
        latest.current.options.onClear?.(refocus);
      },
    };
  return { matches, controller: controller.current };
}
