import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { FakeBridge } from "../../../test/fakeBridge";
import { renderApp, setupAppTests } from "../../../test/renderApp";

let bridge: FakeBridge | undefined;
setupAppTests(() => bridge, []);

const inAnHour = () => Math.floor(Date.now() / 1000) + 3600;

function item(i: number, extra: Record<string, unknown> = {}) {
  return {
    id: i + 1,
    session: `sess${i}`,
    show_ip: `10.2.0.${i}`,
    country: "Japan",
    country_short: "JP",
    state: "Tokyo",
    city: "Chiyoda",
    isp: "NTT",
    expire_at: inAnHour(),
    is_online: true,
    ...extra,
  };
}

function start(program: Record<string, (arg: unknown) => unknown>) {
  const r = renderApp("/my-ips", {
    QueryMyIPCountries: () => ({ results: [{ country_short: "JP", country: "[JP] Japan" }] }),
    DetectForwardPorts: () => ({ start_port: 10000, end_port: 10999, available_ports: [10007, 10003] }),
    ...program,
  });
  bridge = r.bridge;
  return r;
}

function rowsShown() {
  return screen.getAllByTestId("my-ip-row");
}

describe("24-hour list page", () => {
  it("enables scrolling after a page of exactly 20 and ends on an empty page", async () => {
    start({
      QueryMyIPs: (arg) => {
        const { page } = arg as { page: number };
        return { results: page === 1 ? Array.from({ length: 20 }, (_, i) => item(i)) : [] };
      },
    });
    await screen.findByText("Extracted IPs within rental period • 20 IPs");
    expect(screen.getByTestId("my-ips-list-end").textContent).toBe("");
    const table = screen.getByTestId("my-ips-table");
    Object.defineProperty(table, "clientHeight", { configurable: true, value: 400 });
    Object.defineProperty(table, "scrollHeight", { configurable: true, value: 1200 });
    table.scrollTop = 700;
    fireEvent.scroll(table);
    await waitFor(() => expect(screen.getByTestId("my-ips-list-end").textContent).toBe("No more data"));
    const pages = bridge!.calls.filter((c) => c.method === "QueryMyIPs").map((c) => c.arg);
    expect(pages).toEqual([
      { show_ip: "", country_short: "", page: 1, page_size: 20 },
      { show_ip: "", country_short: "", page: 2, page_size: 20 },
    ]);
  });

  it("shows the port of a forward found by exit IP and does not offer the row for forwarding", async () => {
    start({
      QueryMyIPs: () => ({ results: [item(0), item(1)] }),
      ListForwards: () => ({ results: [{ session: "elsewhere", local_ip: "127.0.0.1", local_port: 10042, exit_ip: "10.2.0.1" }] }),
    });
    await screen.findByText("Extracted IPs within rental period • 2 IPs");
    const [free, bound] = rowsShown();
    expect(within(bound!).getByTestId("my-ip-port").textContent).toBe("10042");
    expect(within(free!).getByTestId("my-ip-port").textContent).toBe("Idle");

    fireEvent.contextMenu(bound!, { clientX: 50, clientY: 60 });
    expect(screen.getByRole("menuitem", { name: "Forward" }).getAttribute("aria-disabled")).toBe("true");
    fireEvent.click(screen.getByRole("menuitem", { name: "Details" }));
    const details = await screen.findByTestId("my-ip-details-dialog");
    expect(within(details).getByTestId("my-ip-bound-port").textContent).toBe("127.0.0.1:10042");
  });

  it("takes the smallest free port for an empty input and reloads after forwarding", async () => {
    start({
      QueryMyIPs: () => ({ results: [item(0)] }),
      CreateForward: (arg) => ({ session: "sess0", local_ip: "127.0.0.1", local_port: (arg as { local_port: number }).local_port }),
    });
    fireEvent.contextMenu((await screen.findAllByTestId("my-ip-row"))[0]!, { clientX: 5, clientY: 5 });
    fireEvent.click(screen.getByRole("menuitem", { name: "Forward" }));
    const dialog = await screen.findByTestId("my-ip-forward-dialog");
    const port = within(dialog).getByRole("textbox", { name: "Port" }) as HTMLInputElement;
    await waitFor(() => expect(port.value).toBe("10003"));
    fireEvent.change(port, { target: { value: "" } });
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Forward" })));
    expect(await screen.findByText("Forward created on port 10003")).toBeTruthy();
    expect(bridge!.calls.find((c) => c.method === "CreateForward")!.arg).toEqual({
      session: "sess0",
      exit_ip: "10.2.0.0",
      country: "JP",
      state: "Tokyo",
      city: "Chiyoda",
      local_port: 10003,
      source: "my_ip",
      skip_extract: true,
    });
    await waitFor(() => expect(screen.queryByTestId("my-ip-forward-dialog")).toBeNull());
    await waitFor(() => expect(bridge!.count("QueryMyIPs")).toBe(2));
  });

  it("refuses port 0 when no port is free", async () => {
    start({
      QueryMyIPs: () => ({ results: [item(0)] }),
      DetectForwardPorts: () => ({ start_port: 10000, end_port: 10999, available_ports: [] }),
    });
    fireEvent.click((await screen.findAllByTestId("my-ip-row"))[0]!);
    const details = await screen.findByTestId("my-ip-details-dialog");
    fireEvent.change(within(details).getByRole("textbox", { name: "Port" }), { target: { value: "0" } });
    fireEvent.click(within(details).getByRole("button", { name: "Forward" }));
    expect(await screen.findByText("Please enter a valid port (1-65535)")).toBeTruthy();
    expect(bridge!.count("CreateForward")).toBe(0);
  });

  it("shows a forward failure through its message and the raw text otherwise", async () => {
    let failure = "ERR_CODE:FORWARD_SESSION_IN_USE";
    start({
      QueryMyIPs: () => ({ results: [item(0)] }),
      CreateForward: () => Promise.reject(failure),
    });
    for (const shown of ["This IP is already bound to a forwarding port", "ERR_CODE:FORWARD_CREATE_FAILED"]) {
      fireEvent.click((await screen.findAllByTestId("my-ip-row"))[0]!);
      const details = await screen.findByTestId("my-ip-details-dialog");
      fireEvent.change(within(details).getByRole("textbox", { name: "Port" }), { target: { value: "10009" } });
      await act(async () => fireEvent.click(within(details).getByRole("button", { name: "Forward" })));
      expect(await screen.findByText(shown)).toBeTruthy();
      failure = "ERR_CODE:FORWARD_CREATE_FAILED";
    }
  });

  it("marks an API-whitelist session in the details", async () => {
    start({ QueryMyIPs: () => ({ results: [item(0, { session: "203.0.113.9:8080" })] }) });
    fireEvent.click((await screen.findAllByTestId("my-ip-row"))[0]!);
    const details = await screen.findByTestId("my-ip-details-dialog");
    expect(within(details).getByText("Source: API Whitelist")).toBeTruthy();
  });
});
