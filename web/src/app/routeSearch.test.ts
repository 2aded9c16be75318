import { describe, expect, it } from "vitest";
import { parsePrintSearch, parseWorkspaceSearch } from "./routeSearch";

describe("route search", () => {
  it.each([
    [{}, ""],
    [{ path: 3 }, ""],
    [{ path: ["/a"] }, ""],
    [{ path: "/w" }, "/w"],
  ])("workspace %j -> %j", (search, path) => expect(parseWorkspaceSearch(search)).toEqual({ path }));

  it("print job", () => expect(parsePrintSearch({ job: "3" })).toEqual({ job: "3" }));
});
