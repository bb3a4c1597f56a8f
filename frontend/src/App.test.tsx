import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import App from "./App";
import { createOstrel, type Ostrel } from "./runtime";
import { WindowTransport } from "./runtime/window_transport";

afterEach(cleanup);

// The page over the real runtime, with a stand-in shell behind the window
// transport.
function shell(answer: (method: string) => string | Error) {
  const posted: Array<Record<string, string>> = [];
  const win: { __ostrelEmit?: (name: string, payloadText: string) => void } = {};
  const ostrel: Ostrel = createOstrel(
    new WindowTransport(
      {
        postMessage: async (text: string) => {
          const msg = JSON.parse(text) as Record<string, string>;
          posted.push(msg);
          const a = msg.type === "call" ? answer(msg.method ?? "") : "null";
          if (a instanceof Error) throw a;
          return a;
        },
      },
      win,
    ),
  );
  return { ostrel, posted, emit: (n: string, p: string) => win.__ostrelEmit?.(n, p) };
}

describe("first page", () => {
  it("shows the session and local network, or the failure text", async () => {
    const { ostrel } = shell((m) =>
      m === "GetSession" ? '{"authenticated":false}' : new Error("detect local network: timeout"),
    );
    render(<App ostrel={ostrel} />);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Ostrel Desktop");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Check backend" })));
    expect(JSON.parse(screen.getByTestId("session").textContent ?? "")).toEqual({ authenticated: false });
    expect(screen.getByTestId("network").textContent).toBe("failed: detect local network: timeout");
  });

  it("window buttons call the runtime; the title bar is a drag region", async () => {
    const { ostrel, posted } = shell(() => "null");
    const { container } = render(<App ostrel={ostrel} />);
    for (const name of ["Minimise", "Maximise", "Close"]) {
      await act(async () => fireEvent.click(screen.getByRole("button", { name })));
    }
    expect(posted).toEqual([
      { type: "runtime", op: "minimise" },
      { type: "runtime", op: "toggleMaximise" },
      { type: "runtime", op: "quit" },
    ]);
    const bar = container.querySelector("[data-drag-region]");
    expect(bar).not.toBeNull();
    expect(within(bar as HTMLElement).getAllByRole("button")).toHaveLength(3);
  });

  it("lists events as they arrive and unsubscribes when it goes away", () => {
    const { ostrel, emit } = shell(() => "null");
    let active = 0;
    const counted: Ostrel = {
      ...ostrel,
      runtime: {
        ...ostrel.runtime,
        on: (name, fn) => {
          active++;
          const off = ostrel.runtime.on(name, fn);
          return () => {
            active--;
            off();
          };
        },
      },
    };
    const view = render(<App ostrel={counted} />);
    act(() => emit("updater:progress", '{"stage":"downloading","percent":10}'));
    const events = screen.getByRole("region", { name: "Events" });
    expect(within(events).getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      'updater:progress: {"stage":"downloading","percent":10}',
    ]);
    expect(active).toBe(1);
    view.unmount();
    expect(active).toBe(0);
  });

  it("gives every button an accessible name", () => {
    const { ostrel } = shell(() => "null");
    render(<App ostrel={ostrel} />);
    for (const b of screen.getAllByRole("button")) {
      expect(b.getAttribute("aria-label") ?? b.textContent?.trim()).toBeTruthy();
    }
  });
});
