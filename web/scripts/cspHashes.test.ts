import { describe, expect, it } from "vitest";
import { createHash } from "node:crypto";
import { inlineScriptBodies, sha256Source } from "./cspHashes";

describe("CSP hashes", () => {
  it("takes the exact bodies of classic inline scripts only", () => {
    const html = `<script>\n  a();\n</script><script type="module" crossorigin src="/assets/x.js"></script><SCRIPT>b()</SCRIPT>`;
    expect(inlineScriptBodies(html)).toEqual(["\n  a();\n", "b()"]);
    expect(sha256Source("b()")).toBe("sha256-" + createHash("sha256").update("b()").digest("base64"));
  });
});
