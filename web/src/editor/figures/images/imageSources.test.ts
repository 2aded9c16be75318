import { describe, expect, it } from "vitest";
import {
  classifyImageSource,
  freeAssetName,
  pastedImageName,
  relativeImageSource,
  resolveLocalImage,
} from "./imageSources";

describe("image sources", () => {
  it.each([
    ["", "unsupported"],
    ["a\u0001.png", "unsupported"],
    ["https://x.test/a.png", "remote"],
    ["data:image/png;base64,AAA", "data"],
    ["javascript:alert(1)", "unsupported"],
    ["file:///etc/a.png", "unsupported"],
    ["/img/a.PNG", "absolute"],
    ["img/a.webp", "relative"],
    ["img/a.svg", "unsupported"],
  ])("%j is %s", (src, kind) => {
    expect(classifyImageSource(src)).toBe(kind);
  });

  it.each([
    ["img/a.png", "/w/notes/img/a.png"],
    ["../a.png", "/w/a.png"],
    ["/assets/a.png", "/w/assets/a.png"],
    ["../../a.png", null],
    ["%2e%2e/%2e%2e/etc/a.png", null],
    ["/../x.png", null],
  ])("%j from /w/notes resolves to %j", (src, path) => {
    expect(resolveLocalImage(src, "/w/notes", "/w")).toBe(path);
  });

  it("names pasted files and finds free names", () => {
    const taken = new Set(["shot.png", "shot-2.png"]);
    expect(freeAssetName("Shot.PNG", (f) => taken.has(f))).toBe("shot-3.png");
    expect(freeAssetName("  My Diagram (v2).jpg", () => false)).toBe("my-diagram-v2.jpg");
    expect(freeAssetName("???", () => false)).toBe("image.png");
    expect(pastedImageName({ type: "image/png" }, new Date("2026-01-02T03:04:05.678Z"))).toBe(
      "pasted-2026-01-02T03-04-05-678Z.png",
    );
    expect(pastedImageName({ name: "a.bmp", type: "image/bmp" })).toBeNull();
  });

  it("writes the path from the note's folder", () => {
    expect(relativeImageSource("/w", "/w/assets/diagram.png")).toBe("./assets/diagram.png");
    expect(relativeImageSource("/w/sub", "/w/assets/shot.png")).toBe("../assets/shot.png");
    expect(relativeImageSource("/w/a/b", "/w/assets/x.png")).toBe("../../assets/x.png");
  });
});
