// Appended transactions that keep list numbering and table alignment
// consistent after an edit. They touch only the lists and tables the edit
// touched and stay out of undo history.
import type { Node } from "@milkdown/kit/prose/model";
import { Plugin, PluginKey, type Transaction } from "@milkdown/kit/prose/state";
import { $prose } from "@milkdown/kit/utils";
import { typedOutside } from "../textEdit";

const isUserEdit = (tr: Transaction) =>
  tr.docChanged && tr.getMeta("addToHistory") !== false && !tr.getMeta("lirn-settled");

function touchedRanges(trs: readonly Transaction[], size: number): [number, number][] {
  const ranges: [number, number][] = [];
  for (const tr of trs) {
    if (!tr.docChanged) continue;
    for (let i = 0; i < ranges.length; i++) {
      const r = ranges[i]!;
      ranges[i] = [tr.mapping.map(r[0], -1), tr.mapping.map(r[1], 1)];
    }
    tr.mapping.maps.forEach((map, index) => {
      map.forEach((_a, _b, from, to) => {
        const rest = tr.mapping.slice(index + 1);
        ranges.push([rest.map(from, -1), rest.map(to, 1)]);
      });
    });
  }
  return ranges.map(([a, b]) => [Math.max(0, a - 1), Math.min(size, b + 1)]);
}

export const lirnListOrder = $prose(
  () =>
    new Plugin({
      key: new PluginKey("lirnListOrder"),
      appendTransaction(trs, _old, state) {
        // Typing outside lists leaves every label as it is.
        if (!trs.some(isUserEdit) || typedOutside(trs, ["ordered_list", "bullet_list"])) return null;
        const ranges = touchedRanges(trs.filter(isUserEdit), state.doc.content.size);
        const tr = state.tr;
        const seen = new Set<number>();
        for (const [from, to] of ranges) {
          state.doc.nodesBetween(from, to, (node, pos) => {
            if (seen.has(pos)) return true;
            const name = node.type.name;
            if (name === "ordered_list") {
              seen.add(pos);
              const order = (node.attrs.order as number | undefined) ?? 1;
              node.forEach((item, offset, i) => {
                const label = `${order + i}.`;
                if (item.attrs.label !== label || item.attrs.listType !== "ordered")
                  tr.setNodeMarkup(tr.mapping.map(pos + 1 + offset), undefined, {
                    ...item.attrs,
                    label,
                    listType: "ordered",
                  });
              });
            } else if (name === "bullet_list" && node.firstChild?.attrs.listType === "ordered") {
              seen.add(pos);
              const ordered = state.schema.nodes.ordered_list;
              if (ordered) {
                tr.setNodeMarkup(tr.mapping.map(pos), ordered, { order: 1, spread: "true" });
                node.forEach((item: Node, offset, i) => {
                  tr.setNodeMarkup(tr.mapping.map(pos + 1 + offset), undefined, {
                    ...item.attrs,
                    label: `${i + 1}.`,
                    listType: "ordered",
                  });
                });
              }
            }
            return true;
          });
        }
        if (!tr.docChanged) return null;
        return tr.setMeta("addToHistory", false).setMeta("lirn-settled", true);
      },
    }),
);

export const lirnTableAlign = $prose(
  () =>
    new Plugin({
      key: new PluginKey("lirnTableAlign"),
      appendTransaction(trs, _old, state) {
        const changed = trs.filter((t) => t.docChanged);
        // Typing outside tables moves no alignment.
        if (changed.length === 0 || typedOutside(changed, ["table"])) return null;
        const ranges = touchedRanges(changed, state.doc.content.size);
        const tr = state.tr;
        const seen = new Set<number>();
        for (const [from, to] of ranges) {
          state.doc.nodesBetween(from, to, (node, pos) => {
            if (node.type.name !== "table" || seen.has(pos)) return node.isBlock;
            seen.add(pos);
            const header = node.firstChild;
            if (!header) return false;
            const aligns: unknown[] = [];
            header.forEach((cell) => aligns.push(cell.attrs.alignment));
            node.forEach((row, rowOffset, r) => {
              if (r === 0) return;
              row.forEach((cell, cellOffset, c) => {
                const want = aligns[c] ?? cell.attrs.alignment;
                if (cell.attrs.alignment !== want)
                  tr.setNodeMarkup(tr.mapping.map(pos + 1 + rowOffset + 1 + cellOffset), undefined, {
                    ...cell.attrs,
                    alignment: want,
                  });
              });
            });
            return false;
          });
        }
        if (!tr.docChanged) return null;
        return tr.setMeta("addToHistory", false).setMeta("lirn-settled", true);
      },
    }),
);
