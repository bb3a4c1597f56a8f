import { useCallback, useEffect, useRef, useState, type RefObject } from "react";

// Long tables render only the rows near the visible part of their scroll
// area (rows of one fixed height), with spacers standing for the others;
// short tables render everything.

export const WINDOWING_FROM_ROWS = 200;
const OVERSCAN_ROWS = 12;
const SCROLL_STEP_ROWS = 6;

export interface RowWindow {
  start: number;
  end: number;
  // Heights of the spacers before and after the rendered rows.
  before: number;
  after: number;
}

export function rowWindow(
  count: number,
  rowHeight: number,
  scrollTop: number,
  viewportHeight: number,
  overscan: number = OVERSCAN_ROWS,
): RowWindow {
  if (count <= WINDOWING_FROM_ROWS || viewportHeight <= 0) return { start: 0, end: count, before: 0, after: 0 };
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const start = Math.max(0, Math.min(count, first - overscan));
  const end = Math.min(count, first + Math.ceil(viewportHeight / rowHeight) + overscan);
  return { start, end, before: start * rowHeight, after: (count - end) * rowHeight };
}

// The window of a table inside `scroller`; call `track` from its scroll
// handler.
export function useRowWindow(scroller: RefObject<HTMLElement | null>, count: number, rowHeight: number) {
  const [view, setView] = useState({ top: 0, height: 0 });
  const frame = useRef(0);

  const measure = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    // In steps of a few rows: the rendered rows change once per step, not on
    // every scrolled pixel (the overscan is larger than a step).
    const step = rowHeight * SCROLL_STEP_ROWS;
    const top = Math.floor(el.scrollTop / step) * step;
    setView((v) => (v.top === top && v.height === el.clientHeight ? v : { top, height: el.clientHeight }));
  }, [scroller, rowHeight]);

  // At most one measurement per frame while scrolling.
  const track = useCallback(() => {
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      measure();
    });
  }, [measure]);

  useEffect(() => {
    measure();
    const el = scroller.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => {
      observer.disconnect();
      if (frame.current) cancelAnimationFrame(frame.current);
      frame.current = 0;
    };
  }, [measure, scroller]);

  return { window: rowWindow(count, rowHeight, view.top, view.height), track };
}
