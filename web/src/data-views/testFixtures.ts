// Reads the data-file fixtures shared by the tests and the benchmarks.
import { readFileSync } from "node:fs";
import { join } from "node:path";

export const fixture = (name: string): string =>
  readFileSync(join(__dirname, "../../test/fixtures/data", name), "utf8");
