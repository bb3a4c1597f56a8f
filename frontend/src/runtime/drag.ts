// Drag regions of the frameless window: pressing the primary button on an
// element marked data-drag-region moves the window, a double click toggles
// maximise. Controls inside a region, and anything marked data-no-drag,
// keep their own clicks.
const NOT_DRAGGABLE = "[data-no-drag], button, input, textarea, select, a, [role='button'], [contenteditable='true']";

function dragRegionOf(target: EventTarget | null): Element | null {
  if (!(target instanceof Element)) return null;
  const region = target.closest("[data-drag-region]");
  if (!region) return null;
  const control = target.closest(NOT_DRAGGABLE);
  // A control counts only inside the region; the region itself inside a
  // control is still not a drag handle.
  if (control && (region.contains(control) || control.contains(region))) return null;
  return region;
}

export interface DragActions {
  startDrag(): void;
  toggleMaximise(): void;
}

// Returns a function that removes the listeners.
export function installDragRegions(doc: Document, actions: DragActions): () => void {
  const onMouseDown = (e: MouseEvent) => {
    if (e.button !== 0 || !dragRegionOf(e.target)) return;
    // The second press of a double click belongs to the double click.
    if (e.detail > 1) return;
    // No text selection while the window moves.
    e.preventDefault();
    actions.startDrag();
  };
  const onDoubleClick = (e: MouseEvent) => {
    if (e.button !== 0 || !dragRegionOf(e.target)) return;
    actions.toggleMaximise();
  };
  doc.addEventListener("mousedown", onMouseDown);
  doc.addEventListener("dblclick", onDoubleClick);
  return () => {
    doc.removeEventListener("mousedown", onMouseDown);
    doc.removeEventListener("dblclick", onDoubleClick);
  };
}
