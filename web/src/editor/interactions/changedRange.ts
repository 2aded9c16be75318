import type { Transaction } from "@milkdown/kit/prose/state";

// The span of the final document that a run of transactions changed.
export function changedRangeOf(trs: readonly Transaction[]): [number, number] | null {
  let from = Infinity;
  let to = -Infinity;
  trs.forEach((tr, ti) => {
    tr.mapping.maps.forEach((map, i) => {
      const rest = tr.mapping.slice(i + 1);
      map.forEach((_a, _b, na, nb) => {
        let f = rest.map(na, -1);
        let t = rest.map(nb, 1);
        for (const later of trs.slice(ti + 1)) {
          f = later.mapping.map(f, -1);
          t = later.mapping.map(t, 1);
        }
        from = Math.min(from, f);
        to = Math.max(to, t);
      });
    });
  });
  return from <= to ? [from, to] : null;
}
