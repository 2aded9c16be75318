import { describe, expect, it } from "vitest";
import { findMatchingPath, normalizePath, workspaceRootOf } from "./paths";
import { extensionOf, splitDisplayName } from "./fileKinds";
import { formatRelativeTime } from "./time";

describe("normalizePath", () => {
  it.each([
    ["/var/x/../y", "/private/var/y"],
    ["a/./b/", "a/b"],
    ["/", "/"],
    ["/..", "/"],
    ["/a//b/../../..", "/"],
    ["/tmp", "/private/tmp"],
    ["/tmpx/a", "/tmpx/a"],
    ["", ""],
    ["/etc/../home/u", "/home/u"],
  ])("%s -> %s", (input, out) => expect(normalizePath(input)).toBe(out));
});

describe("findMatchingPath", () => {
  it("prefers an exact match and returns the candidate's spelling", () => {
    expect(findMatchingPath("/tmp/a.md", ["/x", "/tmp/./a.md"])).toBe("/tmp/./a.md");
    expect(findMatchingPath("/W/A.md", ["/w/a.md", "/W/A.md"])).toBe("/W/A.md");
    expect(findMatchingPath("/W/A.md", ["/w/a.md"])).toBe("/w/a.md");
    expect(findMatchingPath("/q", ["/w"])).toBeUndefined();
  });
});

describe("workspaceRootOf", () => {
  it.each([
    { file: "/a/b/c.md", hint: "/a/", lib: [], out: "/a" },
    { file: "/a/b/c.md", hint: "/", lib: [], out: "/" },
    { file: "/a/bc/c.md", hint: "/a/b", lib: ["/a"], out: "/a" },
    { file: "/a/b/c.md", hint: "", lib: ["/a", "/a/b/"], out: "/a/b" },
    { file: "/A/b.md", hint: "", lib: ["/a"], out: "" },
    { file: "/z.md", hint: null, lib: ["/a"], out: "" },
  ])("$file in $hint / $lib", ({ file, hint, lib, out }) => expect(workspaceRootOf(file, hint, lib)).toBe(out));
});

describe("file names", () => {
  it.each([
    ["/a/Notes.MD", "md"],
    ["/a/.gitignore", ""],
    ["/a/file.", ""],
    ["/a.b/file", ""],
    ["/x/data.csv?raw#top", "csv"],
  ])("extensionOf %s", (p, ext) => expect(extensionOf(p)).toBe(ext));

  it.each([
    ["Notes.md", { base: "Notes", extension: "" }],
    ["data.tsv", { base: "data", extension: ".tsv" }],
    ["photo.png", { base: "photo.png", extension: "" }],
    [".md", { base: ".md", extension: "" }],
  ])("splitDisplayName %s", (name, out) => expect(splitDisplayName(name)).toEqual(out));

  it("formats relative times", () => {
    const now = Date.UTC(2026, 2, 20, 12);
    expect(formatRelativeTime(now - 30_000, now)).toBe("just now");
    expect(formatRelativeTime(now - 5 * 60_000, now)).toBe("5m ago");
    expect(formatRelativeTime(now - 3 * 3_600_000, now)).toBe("3h ago");
    expect(formatRelativeTime(now - 2 * 86_400_000, now)).toBe("2d ago");
    expect(formatRelativeTime(Date.UTC(2026, 2, 5, 12), now)).toBe("Mar 5");
  });
});

describe("front-end path form", () => {
  it("converts Windows paths only on Windows; a Linux backslash is a name character", async () => {
    const { installFakeHost } = await import("../test/fakeHost");
    const { toFrontEndPath, isAbsolutePath } = await import("./paths");
    installFakeHost("linux");
    expect(toFrontEndPath("/home/u/a\\b.md")).toBe("/home/u/a\\b.md");
    expect(isAbsolutePath("C:/x")).toBe(false);
    installFakeHost("windows");
    expect(toFrontEndPath("\\\\?\\UNC\\srv\\share\\a.md")).toBe("//srv/share/a.md");
    expect(toFrontEndPath("\\\\?\\C:\\Work\\a.md")).toBe("C:/Work/a.md");
    expect(isAbsolutePath("C:/x")).toBe(true);
  });
});
