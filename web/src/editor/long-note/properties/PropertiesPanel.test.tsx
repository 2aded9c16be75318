import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { PropertiesPanel } from "./PropertiesPanel";
import { usePropertiesStore } from "./propertiesStore";

afterEach(() => {
  cleanup();
  usePropertiesStore.setState({ panels: {} });
});

describe("the Properties panel", () => {
  it.each([
    ["blank", "", "md-properties md-properties--empty", null],
    ["two fields", "a: 1\nb: x", "md-properties", "2"],
    ["a list", "- a\n- b", "md-properties", "· can’t be read"],
  ])("%s front matter", (_name, yaml, cls, count) => {
    const { container } = render(<PropertiesPanel filePath="/n.md" yaml={yaml} commit={() => {}} />);
    expect(container.querySelector("section")!.className).toBe(cls);
    expect(container.querySelector(".md-properties__count")?.textContent ?? null).toBe(count);
  });

  it("shows unreadable YAML as it stands", () => {
    const { container } = render(<PropertiesPanel filePath="/n.md" yaml={"- a\n- b"} commit={() => {}} />);
    expect(container.querySelector(".md-properties__raw")!.textContent).toBe("- a\n- b");
  });

  it("adds the first property from the empty panel and commits it as YAML", () => {
    const commit = vi.fn();
    const { rerender } = render(<PropertiesPanel filePath="/n.md" yaml="" commit={commit} />);
    fireEvent.click(screen.getByText("Add properties"));
    rerender(<PropertiesPanel filePath="/n.md" yaml="" commit={commit} />);
    fireEvent.change(screen.getByLabelText("name"), { target: { value: "due" } });
    fireEvent.change(screen.getByLabelText("value"), { target: { value: "" } });
    fireEvent.keyDown(screen.getByLabelText("value"), { key: "Enter" });
    expect(commit).toHaveBeenCalledWith("due:");
  });

  it("folds and unfolds per note", () => {
    const { container } = render(<PropertiesPanel filePath="/n.md" yaml="a: 1" commit={() => {}} />);
    expect(container.querySelector("[data-open]")).not.toBeNull();
    fireEvent.click(screen.getByText("Properties"));
    expect(container.querySelector("[data-open]")).toBeNull();
    expect(container.querySelector(".field-editor")).toBeNull();
  });
});
