import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ICON_PATHS } from "./iconPaths";
import { Icon } from "./icons";

// Every icon the code asks for by name, from its own sources.
function namesUsed(): string[] {
  const root = path.join(process.cwd(), "src"); // vitest runs in web/
  const names = new Set<string>();
  for (const file of readdirSync(root, { recursive: true, encoding: "utf8" })) {
    if (!/\.tsx?$/.test(file) || file.includes(".test.")) continue;
    const text = readFileSync(path.join(root, file), "utf8");
    for (const m of text.matchAll(/\bfromSet\("([^"]+)"\)/g)) names.add(m[1]!);
    for (const m of text.matchAll(/<Icon\b[^>]*?\bname="([^"]+)"/g)) names.add(m[1]!);
  }
  return [...names];
}

describe("icons", () => {
  it("has a drawing for every icon the code names", () => {
    const used = namesUsed();
    expect(used.length).toBeGreaterThan(20);
    expect(used.filter((n) => !ICON_PATHS[n])).toEqual([]);
  });

  it("is hidden from assistive technology unless named", () => {
    const { container } = render(
      <>
        <Icon name="sun" />
        <Icon name="moon" aria-label="Dark" />
        <Icon name="x" title="Close" />
      </>,
    );
    const svgs = [...container.querySelectorAll("svg")];
    expect(svgs.map((s) => s.getAttribute("aria-hidden"))).toEqual(["true", null, null]);
    expect(svgs[0]!.getAttribute("class")).toBe("lirn-icon lirn-icon-sun");
  });
});
