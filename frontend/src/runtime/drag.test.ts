import { afterEach, describe, expect, it, vi } from "vitest";
import { installDragRegions } from "./drag";

const PAGE = `
  <header data-drag-region id="bar">
    <span id="title">Ostrel Desktop</span>
    <div data-no-drag id="chip"><span id="chip-text">IP Balance</span></div>
    <button id="close"><svg id="close-icon"></svg></button>
    <input id="search" />
    <a href="#" id="link">link</a>
    <div role="button" id="fake-button">menu</div>
  </header>
  <main id="page"><button id="outside-button">x</button></main>
`;

function setup() {
  document.body.innerHTML = PAGE;
  const actions = { startDrag: vi.fn(), toggleMaximise: vi.fn() };
  const remove = installDragRegions(document, actions);
  return { actions, remove };
}

function press(id: string, init: MouseEventInit = {}) {
  const event = new MouseEvent("mousedown", { bubbles: true, cancelable: true, button: 0, detail: 1, ...init });
  document.getElementById(id)!.dispatchEvent(event);
  return event;
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("drag regions", () => {
  it("starts a move on a primary press in a region, not on its controls or outside", () => {
    const cases: Array<[string, boolean]> = [
      ["bar", true],
      ["title", true],
      ["chip", false],
      ["chip-text", false],
      ["close", false],
      ["close-icon", false],
      ["search", false],
      ["link", false],
      ["fake-button", false],
      ["page", false],
      ["outside-button", false],
    ];
    for (const [id, moves] of cases) {
      const { actions, remove } = setup();
      press(id);
      expect(actions.startDrag.mock.calls.length, id).toBe(moves ? 1 : 0);
      remove();
    }
  });

  it("ignores other buttons and the second press of a double click", () => {
    const { actions, remove } = setup();
    press("title", { button: 1 });
    press("title", { button: 2 });
    press("title", { detail: 2 });
    expect(actions.startDrag).not.toHaveBeenCalled();
    remove();
  });

  it("keeps the press from selecting text when it starts a move", () => {
    const { remove } = setup();
    expect(press("title").defaultPrevented).toBe(true);
    expect(press("search").defaultPrevented).toBe(false);
    remove();
  });

  it("toggles maximise on a double click in a region only", () => {
    const { actions, remove } = setup();
    const dbl = (id: string) =>
      document.getElementById(id)!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, button: 0 }));
    dbl("title");
    dbl("close");
    dbl("page");
    expect(actions.toggleMaximise).toHaveBeenCalledTimes(1);
    remove();
  });

  it("stops once removed", () => {
    const { actions, remove } = setup();
    remove();
    press("title");
    expect(actions.startDrag).not.toHaveBeenCalled();
  });
});
