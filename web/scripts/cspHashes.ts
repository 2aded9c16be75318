// Computes the script digests the native side adds to its content security
// policy: the bodies of index.html's inline scripts and every built script file.
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join, relative, sep } from "node:path";

export interface CspHashes {
  inline: string[];
  files: Record<string, string>;
}

export function sha256Source(body: string | Buffer): string {
  return "sha256-" + createHash("sha256").update(body).digest("base64");
}

// Bodies of classic inline scripts (no src attribute), exactly as written.
export function inlineScriptBodies(html: string): string[] {
  const bodies: string[] = [];
  const re = /<script\b([^>]*)>([\s\S]*?)<\/script>/gi;
  for (let m = re.exec(html); m; m = re.exec(html)) {
    const attrs = m[1] ?? "";
    if (/\bsrc\s*=/.test(attrs)) continue;
    bodies.push(m[2] ?? "");
  }
  return bodies;
}

function scriptFiles(dir: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(dir)) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) out.push(...scriptFiles(full));
    else if (/\.(m?js)$/.test(name)) out.push(full);
  }
  return out.sort();
}

function computeCspHashes(distDir: string): CspHashes {
  const html = readFileSync(join(distDir, "index.html"), "utf8");
  const files: Record<string, string> = {};
  for (const file of scriptFiles(distDir)) {
    const key = "/" + relative(distDir, file).split(sep).join("/");
    files[key] = sha256Source(readFileSync(file));
  }
  return { inline: inlineScriptBodies(html).map((b) => sha256Source(b)), files };
}

export function writeCspHashes(distDir: string): void {
  writeFileSync(join(distDir, "csp-hashes.json"), JSON.stringify(computeCspHashes(distDir), null, 2) + "\n");
}
