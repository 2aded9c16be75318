import { rmSync } from "node:fs";
import type { TestProject } from "vitest/node";
import { buildProduction } from "./harness";

export default async function setup(project: TestProject) {
  const dist = await buildProduction();
  project.provide("lirnDist", dist);
  return () => rmSync(dist, { recursive: true, force: true });
}
