import { describe, expect, it } from "vitest";
import { dateFormatter, formatRelativeTime } from "./time";

describe("dates of tree rows", () => {
  it("show the same text as the date's own locale formatting", () => {
    const now = Date.UTC(2026, 5, 1, 12);
    const older = [
      Date.UTC(2026, 0, 1, 0, 0),
      Date.UTC(2025, 11, 31, 23, 59),
      Date.UTC(2024, 1, 29, 12),
      Date.UTC(1999, 6, 4, 3, 30),
      now - 8 * 86_400_000,
    ];
    for (const ms of older)
      expect(formatRelativeTime(ms, now)).toBe(
        new Date(ms).toLocaleDateString("en-US", { month: "short", day: "numeric" }),
      );
  });

  it("keep one formatter per locale and options", () => {
    const day = { month: "short", day: "numeric" } as const;
    expect(dateFormatter("en-US", day)).toBe(dateFormatter("en-US", { ...day }));
    const german = dateFormatter("de-DE", day);
    expect(german).not.toBe(dateFormatter("en-US", day));
    expect(german.format(Date.UTC(2026, 2, 5, 12))).toBe(
      new Date(Date.UTC(2026, 2, 5, 12)).toLocaleDateString("de-DE", day),
    );
    expect(dateFormatter("en-US", { month: "long" }).format(Date.UTC(2026, 2, 5, 12))).toBe("March");
  });
});
