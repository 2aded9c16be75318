// An ordered item's label at its list depth, the same in both editors:
// digits, then letters, then lower-case Roman numerals.
export function letters(n: number): string {
  let out = "";
  for (let k = n; k > 0; k = Math.floor((k - 1) / 26)) out = String.fromCharCode(97 + ((k - 1) % 26)) + out;
  return out;
}

const ROMAN: [number, string][] = [
  [1000, "m"],
  [900, "cm"],
  [500, "d"],
  [400, "cd"],
  [100, "c"],
  [90, "xc"],
  [50, "l"],
  [40, "xl"],
  [10, "x"],
  [9, "ix"],
  [5, "v"],
  [4, "iv"],
  [1, "i"],
];

export function roman(n: number): string {
  let out = "";
  let k = n;
  for (const [v, s] of ROMAN)
    while (k >= v) {
      out += s;
      k -= v;
    }
  return out;
}

// A number below one has no letter or numeral: it keeps its digits.
export function orderedLabel(n: number, depth: number): string {
  if (depth <= 1 || n <= 0) return `${n}.`;
  return `${depth === 2 ? letters(n) : roman(n)}.`;
}
