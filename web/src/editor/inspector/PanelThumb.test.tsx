import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { useRef } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { PanelThumb } from "./PanelThumb";

afterEach(cleanup);

// A panel with the sizes a real layout would give it.
function Panel({ scrollHeight }: { scrollHeight: number }) {
  const panel = useRef<HTMLElement>(null);
  const header = useRef<HTMLElement>(null);
  const sized = (el: HTMLElement | null) => {
    panel.current = el;
    if (!el) return;
    Object.defineProperty(el, "scrollHeight", {
      configurable: true,
      value: scrollHeight,
    });
    Object.defineProperty(el, "clientHeight", {
      configurable: true,
      value: 400,
    });
  };
  const headed = (el: HTMLElement | null) => {
    header.current = el;
    if (!el) return;
    Object.defineProperty(el, "offsetTop", { configurable: true, value: 12 });
    Object.defineProperty(el, "offsetHeight", {
      configurable: true,
      value: 28,
    });
  };
  return (
    <aside ref={sized} data-testid="panel">
      <header ref={headed} />
      <PanelThumb panel={panel} header={header} />
    </aside>
  );
}

describe("the inspector's own scroll thumb", () => {
  it("follows the scroll below the header and scrolls the panel when dragged", () => {
    const { container, getByTestId } = render(<Panel scrollHeight={1000} />);
    const thumb = container.querySelector<HTMLElement>(".document-inspector__thumb")!;
    expect(thumb.style.top).toBe("40px");
    expect(parseFloat(thumb.style.height)).toBeCloseTo(348 * 0.4);

    const panel = getByTestId("panel");
    act(() => {
      panel.scrollTop = 300;
      panel.dispatchEvent(new Event("scroll"));
    });
    // Half way along its travel, kept in view inside the scrolled panel.
    expect(parseFloat(thumb.style.top)).toBeCloseTo(300 + 40 + (348 - 348 * 0.4) / 2);

    fireEvent.pointerDown(thumb, { button: 0, pointerId: 1, clientY: 100 });
    fireEvent.pointerMove(thumb, {
      pointerId: 1,
      clientY: 100 + (348 - 348 * 0.4) / 4,
    });
    expect(panel.scrollTop).toBeCloseTo(450);
    fireEvent.pointerUp(thumb, { pointerId: 1 });
  });

  it("is hidden when the panel barely scrolls", () => {
    const { container } = render(<Panel scrollHeight={403} />);
    expect(container.querySelector(".document-inspector__thumb")).toBeNull();
  });
});
