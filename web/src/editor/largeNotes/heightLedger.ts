// Heights of top-level blocks, measured when drawn and estimated otherwise,
// so placeholders of blocks outside the drawn window take about the room the
// real blocks would.
import type { Node } from "@milkdown/kit/prose/model";

const SAMPLES = 256;
const DEFAULT_HEIGHT = 32;
const MIN_SAMPLES = 3;

interface Rate {
  seed: number;
  overhead: number;
  units: (node: Node) => number;
}

const RATES: Record<string, Rate> = {
  code_block: { seed: 20.3, overhead: 34, units: (n) => (n.textContent.match(/\n/g)?.length ?? 0) + 1 },
  bullet_list: { seed: 28, overhead: 0, units: (n) => n.childCount },
  ordered_list: { seed: 28, overhead: 0, units: (n) => n.childCount },
  table: { seed: 37, overhead: 40, units: (n) => n.childCount },
};

class Series {
  private values: number[] = [];
  // Kept until the next sample: a long note's opening asks it per block.
  private middle: number | null = null;
  push(v: number): void {
    this.values.push(v);
    if (this.values.length > SAMPLES) this.values.shift();
    this.middle = null;
  }
  get size(): number {
    return this.values.length;
  }
  median(): number {
    if (this.middle !== null) return this.middle;
    const sorted = [...this.values].sort((a, b) => a - b);
    const mid = sorted.length >> 1;
    this.middle = sorted.length % 2 ? sorted[mid]! : (sorted[mid - 1]! + sorted[mid]!) / 2;
    return this.middle;
  }
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export class HeightLedger {
  private measured = new WeakMap<Node, number>();
  private all = new Series();
  private byType = new Map<string, Series>();
  private rates = new Map<string, Series>();

  record(node: Node, height: number): void {
    if (!(height > 0)) return;
    this.measured.set(node, height);
    this.all.push(height);
    const type = node.type.name;
    if (!this.byType.has(type)) this.byType.set(type, new Series());
    this.byType.get(type)!.push(height);
    const rate = RATES[type];
    if (rate) {
      const units = rate.units(node);
      const sample = units > 0 ? (height - rate.overhead) / units : 0;
      if (sample > 2) {
        if (!this.rates.has(type)) this.rates.set(type, new Series());
        this.rates.get(type)!.push(sample);
      }
    }
  }

  estimate(node: Node): number {
    const known = this.measured.get(node);
    if (known !== undefined) return known;
    const type = node.type.name;
    const rate = RATES[type];
    if (rate) {
      const series = this.rates.get(type);
      const perUnit = series && series.size >= MIN_SAMPLES ? series.median() : rate.seed;
      return clamp(rate.units(node) * perUnit + rate.overhead, 24, 20_000);
    }
    const series = this.byType.get(type);
    if (series && series.size >= MIN_SAMPLES) return clamp(series.median(), 24, 640);
    if (this.all.size >= MIN_SAMPLES) return clamp(this.all.median(), 24, 640);
    return DEFAULT_HEIGHT;
  }
}
