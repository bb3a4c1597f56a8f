import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeBridge } from "../../../test/fakeBridge";
import { renderApp, setupAppTests } from "../../../test/renderApp";
import { poolListCache, requestPoolPage } from "../poolStore";

let bridge: FakeBridge | undefined;
setupAppTests(() => bridge, []);
beforeEach(() => {
  poolListCache.clear();
  requestPoolPage.reset();
});

// A stand-in pool of `size` entries answering by page and page size.
function pool(size: number) {
  return {
    QueryIPPool: (arg: unknown) => {
      const { page, page_size } = arg as { page: number; page_size: number };
      const from = (page - 1) * page_size;
      const count = Math.max(0, Math.min(page_size, size - from));
      return {
        total: size,
        results: Array.from({ length: count }, (_, i) => ({
          session: `s${from + i}`,
          ip: `10.1.${Math.floor((from + i) / 250)}.${(from + i) % 250}`,
          country_short: "JP",
          region: "Tokyo",
          city: "Chiyoda",
          asn: 2516,
        })),
      };
    },
    QueryIPPoolOptions: (arg: unknown) => ({ facet: (arg as { facet: string }).facet, items: [] }),
    DetectForwardPorts: () => ({ start_port: 10000, end_port: 10999, available_ports: [10002, 10001] }),
    ListPrograms: () => ({ results: [] }),
    CreateForward: (arg: unknown) => {
      const a = arg as { session: string; local_port: number };
      return { session: a.session, local_ip: "127.0.0.1", local_port: a.local_port || 10001, listening: true };
    },
  };
}

function start(size: number) {
  const r = renderApp("/ip-pool", pool(size));
  bridge = r.bridge;
  return r;
}

function poolRequests() {
  return bridge!.calls.filter((c) => c.method === "QueryIPPool").map((c) => c.arg as { page: number; page_size: number });
}

// jsdom lays nothing out: give the table a size and scroll it to its end.
function scrollToEnd(table: HTMLElement) {
  Object.defineProperty(table, "clientHeight", { configurable: true, value: 500 });
  Object.defineProperty(table, "scrollHeight", { configurable: true, value: 5000 });
  table.scrollTop = 4600;
  fireEvent.scroll(table);
}

describe("IP pool page", () => {
  it("loads a pool of 150 as one page of 200 after the first page of 100", async () => {
    start(150);
    expect(await screen.findByText("Browse and forward proxy IPs • 150 IPs")).toBeTruthy();
    expect(poolRequests().map((r) => [r.page, r.page_size])).toEqual([
      [1, 100],
      [1, 200],
    ]);
    expect(screen.queryByTestId("pool-list-end")).toBeNull();
  });

  it("loads pages of 100 while scrolling a pool of 250 and ends with No more data", async () => {
    start(250);
    await screen.findByText("Browse and forward proxy IPs • 100 IPs");
    const table = screen.getByTestId("pool-table");
    scrollToEnd(table);
    await screen.findByText("Browse and forward proxy IPs • 200 IPs", undefined, { timeout: 3000 });
    table.scrollTop = 0;
    fireEvent.scroll(table);
    scrollToEnd(table);
    await screen.findByText("Browse and forward proxy IPs • 250 IPs", undefined, { timeout: 3000 });
    expect(screen.getByTestId("pool-list-end").textContent).toBe("No more data");
    expect(poolRequests().map((r) => r.page)).toEqual([1, 2, 3]);
  });

  it("shows the cached list without a request when coming back within 10 s", async () => {
    const first = start(120);
    await screen.findByText("Browse and forward proxy IPs • 120 IPs");
    const asked = poolRequests().length;
    first.view.unmount();
    bridge?.remove();
    start(120);
    expect(await screen.findByText("Browse and forward proxy IPs • 120 IPs")).toBeTruthy();
    expect(poolRequests()).toHaveLength(0);
    expect(asked).toBe(2);
  });

  it("forwards a row to a chosen port from the context menu and removes it", async () => {
    start(3);
    const rows = await screen.findAllByTestId("pool-row");
    expect(rows).toHaveLength(3);
    fireEvent.contextMenu(rows[1]!, { clientX: 100, clientY: 200 });
    fireEvent.mouseEnter(screen.getByRole("menuitem", { name: "Forward Port" }));
    const submenu = await screen.findByTestId("pool-ports-menu");
    expect(within(submenu).getByText("Available Ports (2)")).toBeTruthy();
    // Opening the submenu asks for the free ports again; their buttons come back with the answer.
    const port = await within(submenu).findByRole("button", { name: "10002" });
    await act(async () => fireEvent.click(port));
    await screen.findByText("Forwarding to port 10002");
    const create = bridge!.calls.find((c) => c.method === "CreateForward")!.arg;
    expect(create).toEqual({
      session: "s1",
      exit_ip: "10.1.0.1",
      country: "JP",
      state: "Tokyo",
      city: "Chiyoda",
      local_port: 10002,
      source: "ip_pool",
      skip_extract: false,
    });
    await waitFor(() => expect(screen.getAllByTestId("pool-row").map((r) => r.getAttribute("data-row-id"))).toEqual(["s0-0", "s2-2"]));
    expect(screen.queryByTestId("pool-context-menu")).toBeNull();
  });

  it("prefills the details dialog with the smallest free port and refuses ports out of range", async () => {
    start(2);
    fireEvent.click((await screen.findAllByTestId("pool-row"))[0]!);
    const dialog = await screen.findByTestId("pool-details-dialog");
    const port = within(dialog).getByRole("textbox", { name: "Port" }) as HTMLInputElement;
    await waitFor(() => expect(port.value).toBe("10001"));
    for (const bad of ["0", "70000"]) {
      fireEvent.change(port, { target: { value: bad } });
      fireEvent.click(within(dialog).getByRole("button", { name: "Forward" }));
      expect(await screen.findByText("Please enter a valid port (1-65535)")).toBeTruthy();
    }
    expect(bridge!.count("CreateForward")).toBe(0);
    fireEvent.change(port, { target: { value: "10002" } });
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Forward" })));
    await screen.findByText("Forwarding to port 10002");
    await waitFor(() => expect(screen.queryByTestId("pool-details-dialog")).toBeNull());
    expect(screen.getAllByTestId("pool-row")).toHaveLength(1);
  });

  it("selects all rows with the header box and opens the batch for the selection", async () => {
    start(4);
    await screen.findAllByTestId("pool-row");
    fireEvent.click(screen.getByRole("checkbox", { name: "All" }));
    fireEvent.click(await screen.findByRole("button", { name: "Batch Forward Selected (4)" }));
    const dialog = await screen.findByTestId("batch-dialog");
    expect((within(dialog).getByRole("textbox", { name: "Selected IPs" }) as HTMLInputElement).value).toBe("4");
    expect(within(dialog).getByText("Waiting to start")).toBeTruthy();
  });

  it("retries the first load while the bridge is still on its way", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { QueryIPPool, ...rest } = pool(3);
    const r = renderApp("/ip-pool", rest);
    bridge = r.bridge;
    await new Promise((resolve) => setTimeout(resolve, 400));
    // The method arrives, as it does once the window has injected the bridge.
    (window as unknown as { ostrel: { App: Record<string, unknown> } }).ostrel.App.QueryIPPool = async (arg: unknown) => QueryIPPool(arg);
    expect(await screen.findByText("Browse and forward proxy IPs • 3 IPs", undefined, { timeout: 3000 })).toBeTruthy();
    expect(screen.queryByText(/Failed to fetch IP pool/)).toBeNull();
  });
});
