import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { isPlainObject } from "../shared/storage";

export type SortOrder = "name-asc" | "name-desc" | "modified-desc" | "modified-asc";
export const SORT_ORDERS: SortOrder[] = ["name-asc", "name-desc", "modified-desc", "modified-asc"];
export const SORT_LABELS: Record<SortOrder, string> = {
  "name-asc": "Name (A to Z)",
  "name-desc": "Name (Z to A)",
  "modified-desc": "Last edited (new to old)",
  "modified-asc": "Last edited (old to new)",
};

function sanitiseOrders(value: unknown): Record<string, SortOrder> {
  if (!isPlainObject(value)) return {};
  const out: Record<string, SortOrder> = {};
  for (const [ws, order] of Object.entries(value))
    if (order !== "name-asc" && SORT_ORDERS.includes(order as SortOrder)) out[ws] = order as SortOrder;
  return out;
}

interface TreeSortState {
  orders: Record<string, SortOrder>;
  orderOf(workspace: string): SortOrder;
  setOrder(workspace: string, order: SortOrder): void;
}

export const useTreeSortStore = create<TreeSortState>()(
  persist(
    (set, get) => ({
      orders: {},
      orderOf: (ws) => get().orders[ws] ?? "name-asc",
      setOrder: (ws, order) =>
        set((s) => {
          const orders = { ...s.orders };
          if (order === "name-asc") delete orders[ws];
          else orders[ws] = order;
          return { orders };
        }),
    }),
    {
      name: "lirn-tree-sort",
      version: 1,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ orders: s.orders }),
      migrate: (stored) => ({ orders: sanitiseOrders(isPlainObject(stored) ? stored.orders : {}) }) as never,
      merge: (stored, current) => ({
        ...current,
        orders: sanitiseOrders(isPlainObject(stored) ? stored.orders : {}),
      }),
    },
  ),
);
