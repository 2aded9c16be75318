import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { PanelBoundary } from "./ErrorBoundary";

let failing = true;
function Flaky({ label }: { label: string }) {
  if (failing) throw new Error("boom");
  return <span>{label}</span>;
}

describe("panel boundary", () => {
  it("keeps a panel's failure in its place and draws it again on retry or a new key", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    failing = true;
    const page = (key: string) => (
      <div>
        <span>tabs</span>
        <PanelBoundary name="Search results" resetKey={key}>
          <Flaky label={`results for ${key}`} />
        </PanelBoundary>
      </div>
    );
    const { rerender } = render(page("a-4242"));
    expect(screen.getByText("tabs")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toContain("Search results could not be shown.");
    expect(error.mock.calls.some((c) => String(c[0]).includes("Search results failed to draw"))).toBe(true);

    failing = false;
    fireEvent.click(screen.getByText("Try again"));
    expect(screen.getByText("results for a-4242")).toBeTruthy();

    failing = true;
    rerender(page("b"));
    expect(screen.queryByRole("alert")).toBeTruthy();
    failing = false;
    rerender(page("c"));
    expect(screen.getByText("results for c")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    error.mockRestore();
  });
});
