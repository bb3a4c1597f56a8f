import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { FakeBridge } from "../../../test/fakeBridge";
import { renderApp, setupAppTests } from "../../../test/renderApp";

let bridge: FakeBridge | undefined;
setupAppTests(() => bridge);

const FORWARDS = [
  { session: "s1", local_ip: "127.0.0.1", local_port: 10001, exit_ip: "1.1.1.1", country: "TW", listening: true, latency_ms: 87 },
  { session: "s2", local_ip: "127.0.0.1", local_port: 10002, exit_ip: "2.2.2.2", country: "US", listening: true, latency_ms: 55 },
];

function start(program: Parameters<typeof renderApp>[1]) {
  const r = renderApp("/forwards", { ListPrograms: () => ({ results: [] }), ...program });
  bridge = r.bridge;
  return r;
}

async function rows() {
  await screen.findAllByTestId("forward-row");
  return screen.getAllByTestId("forward-row");
}

describe("ForwardsPage", () => {
  it("with no forwards shows the empty row and disables the online check", async () => {
    start({ ListForwards: () => ({ results: [] }) });
    expect(await screen.findByText("No active forwarding sessions")).toBeTruthy();
    expect(screen.getByText(/Active port forwarding sessions • 0 active/)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Check Online" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("shows the measured latency of online forwards and marks the others offline", async () => {
    start({
      ListForwards: () => ({ results: FORWARDS }),
      QueryMyIPs: () => ({ total: 2, results: [{ session: "s1", is_online: true }, { session: "s2", is_online: false }] }),
    });
    const [first, second] = await rows();
    expect(within(first!).getByTestId("forward-latency").textContent).toBe("-");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Check Online" })));
    await waitFor(() => expect(within(first!).getByTestId("forward-latency").textContent).toBe("87 ms"));
    expect(within(second!).getByTestId("forward-latency").textContent).toBe("Offline");
    expect(bridge!.calls.find((c) => c.method === "QueryMyIPs")?.arg).toMatchObject({ page: 1, page_size: 200 });
  });

  it("keeps the confirmation open and the forward listed when the release fails, then releases", async () => {
    let fail = true;
    let list = FORWARDS;
    start({
      ListForwards: () => ({ results: list }),
      ReleaseForward: (arg) => {
        if (fail) throw "release forward failed: boom";
        list = list.filter((f) => f.local_port !== (arg as { local_port: number }).local_port);
        return null;
      },
    });
    const [first] = await rows();
    fireEvent.contextMenu(first!, { clientX: 100, clientY: 100 });
    fireEvent.click(await screen.findByRole("menuitem", { name: "Release" }));
    const dialog = await screen.findByRole("dialog", { name: "Release" });
    expect(within(dialog).getByTestId("release-target").textContent).toBe("127.0.0.1:10001 → 1.1.1.1");

    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Release" })));
    // A native failure has no message of its own: the fixed text shows.
    expect(await screen.findByText("Failed to release forward")).toBeTruthy();
    expect(screen.getByRole("dialog", { name: "Release" })).toBeTruthy();
    expect(screen.getAllByTestId("forward-row")).toHaveLength(2);

    fail = false;
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Release" })));
    expect(await screen.findByText("Forward released")).toBeTruthy();
    await waitFor(() => expect(screen.getAllByTestId("forward-row")).toHaveLength(1));
    expect(bridge!.calls.filter((c) => c.method === "ReleaseForward").map((c) => c.arg)).toEqual([
      { local_port: 10001 },
      { local_port: 10001 },
    ]);
  });

  it("details: warns without a chosen program and starts the chosen one on the forward's port", async () => {
    start({
      ListForwards: () => ({ results: FORWARDS }),
      ListPrograms: () => ({ results: [{ id: "p1", name: "chrome", exe_path: "/usr/bin/chromium" }] }),
      ListProgramRuns: () => ({
        results: [
          { id: "r1", program_name: "chrome", pid: 42, local_ip: "127.0.0.1", local_port: 10002, proxy_server: "127.0.0.1:10002" },
        ],
      }),
      StartProgram: () => ({ id: "r2" }),
    });
    const [, second] = await rows();
    fireEvent.click(second!);
    const dialog = await screen.findByRole("dialog", { name: /Details/ });
    expect(within(dialog).getByTestId("details-address").textContent).toBe("127.0.0.1:10002");
    expect(await within(dialog).findByText("PID: 42")).toBeTruthy();
    const startButton = within(dialog).getByRole("button", { name: "Start App" }) as HTMLButtonElement;
    await waitFor(() => expect(startButton.disabled).toBe(false));

    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Start App" })));
    // The open dialog hides the rest of the page from the accessibility tree.
    expect((await screen.findByRole("alert", { hidden: true })).textContent).toContain("Select Program");
    expect(bridge!.count("StartProgram")).toBe(0);

    fireEvent.mouseDown(within(dialog).getByRole("combobox"));
    fireEvent.click(await screen.findByRole("option", { name: "chrome" }));
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Start App" })));
    expect(await screen.findByText("Program started successfully")).toBeTruthy();
    expect(bridge!.calls.find((c) => c.method === "StartProgram")?.arg).toEqual({
      program_id: "p1",
      proxy_server: "127.0.0.1:10002",
      source: "forward",
      session: "s2",
      exit_ip: "2.2.2.2",
      exit_country: "US",
      local_ip: "127.0.0.1",
      local_port: 10002,
    });
  });

  it("shows a start failure through the run messages", async () => {
    start({
      ListForwards: () => ({ results: FORWARDS }),
      ListPrograms: () => ({ results: [{ id: "p1", name: "chrome" }] }),
      StartProgram: () => {
        throw "ERR_CODE:PROGRAM_PROXY_PORT_LIMIT:10001:5";
      },
    });
    const [first] = await rows();
    fireEvent.contextMenu(first!, { clientX: 50, clientY: 50 });
    fireEvent.mouseEnter(await screen.findByRole("menuitem", { name: "Proxy to Process" }));
    const submenu = await screen.findByRole("menu", { name: "Select Program" });
    await act(async () => fireEvent.click(await within(submenu).findByRole("menuitem", { name: "chrome" })));
    expect(await screen.findByText("Local port 10001 reached limit (max 5 processes)")).toBeTruthy();
  });
});
