import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { FakeBridge } from "../../../test/fakeBridge";
import { renderApp, setupAppTests } from "../../../test/renderApp";

let bridge: FakeBridge | undefined;
setupAppTests(() => bridge, ["warn", "error"]);

const CHROME = { id: "p1", name: "chrome", exe_path: "/opt/x/chromium" };
const RUN = { id: "r1", program_id: "p1", program_name: "chrome", pid: 4242, proxy_server: "127.0.0.1:10009", local_port: 10009 };
const POOL = {
  results: [
    { session: "s1", ip: "203.0.113.9", country_short: "US", region: "Texas", city: "Dallas" },
    { session: "s2", ip: "203.0.113.10", country_short: "JP", region: "Tokyo", city: "Tokyo" },
  ],
};

function start(program: Parameters<typeof renderApp>[1]) {
  const r = renderApp("/program-proxy", {
    ListPrograms: () => ({ results: [CHROME] }),
    QueryIPPool: () => POOL,
    QueryIPPoolRegions: () => ({ results: [{ name: "United States", value: "US" }] }),
    ...program,
  });
  bridge = r.bridge;
  return r;
}

const toastText = async () => (await screen.findByRole("alert", { hidden: true })).textContent;

async function openStartDialog() {
  fireEvent.click(await screen.findByRole("button", { name: "chrome" }));
  fireEvent.click(await screen.findByRole("menuitem", { name: "Start App" }));
  const dialog = await screen.findByRole("dialog", { name: /Select proxy for chrome/ });
  await within(dialog).findAllByTestId("candidate-row");
  return dialog;
}

describe("ProgramProxyPage", () => {
  it("shows nothing when the file dialog is cancelled, and the native name of an already imported program", async () => {
    let answer: () => unknown = () => {
      throw "no file selected";
    };
    start({ ListPrograms: () => ({ results: [] }), ImportProgramByDialog: () => answer() });
    fireEvent.click(await screen.findByRole("button", { name: "Click here to add program" }));
    await waitFor(() => expect(bridge!.count("ImportProgramByDialog")).toBe(1));
    await new Promise((r) => setTimeout(r, 300));
    expect(screen.queryByRole("alert", { hidden: true })).toBeNull();

    answer = () => {
      throw "ERR_CODE:PROGRAM_ALREADY_IMPORTED:Chromium";
    };
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Add Program" })));
    expect(await toastText()).toBe('Program "Chromium" is already imported');
  });

  it.each([
    ["imported", { imported: [CHROME], skipped: ["firefox"] }, "Auto-import completed: imported 1, skipped 1"],
    ["skipped only", { imported: [], skipped: ["chrome", " "] }, "All supported apps are already imported (skipped 1)"],
    ["nothing found", { imported: [], skipped: null }, "No supported apps found in common install locations"],
  ])("automatic import, %s", async (_name, answer, text) => {
    start({ AutoImportPrograms: () => answer });
    await screen.findByRole("button", { name: "chrome" });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Smart Import" })));
    expect(await toastText()).toBe(text);
  });

  it("fails cleanly without a selection and creates nothing", async () => {
    start({});
    const dialog = await openStartDialog();
    expect(within(dialog).getAllByTestId("candidate-row")[0]!.textContent).toContain("203.***.***.9");
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Start App" })));
    expect(await toastText()).toBe("Please select one proxy first");
    expect(bridge!.count("CreateForward")).toBe(0);
    expect(bridge!.count("StartProgram")).toBe(0);
  });

  it("releases the forward it opened when the start fails at the port limit", async () => {
    start({
      CreateForward: () => ({ session: "s1", exit_ip: "203.0.113.9", country: "US", local_ip: "127.0.0.1", local_port: 10001 }),
      StartProgram: () => {
        throw "ERR_CODE:PROGRAM_PROXY_PORT_LIMIT:10001:5";
      },
      ReleaseForward: () => null,
    });
    const dialog = await openStartDialog();
    fireEvent.click(within(dialog).getAllByTestId("candidate-row")[0]!);
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "Start App" })));
    expect(await toastText()).toBe("Local port 10001 reached limit (max 5 processes)");
    const sent = bridge!.calls.filter((c) => ["CreateForward", "StartProgram", "ReleaseForward"].includes(c.method));
    expect(sent.map((c) => [c.method, c.arg])).toEqual([
      [
        "CreateForward",
        { session: "s1", exit_ip: "203.0.113.9", country: "US", state: "Texas", city: "Dallas", local_port: 0, source: "ip_pool", skip_extract: false },
      ],
      [
        "StartProgram",
        {
          program_id: "p1",
          proxy_server: "127.0.0.1:10001",
          source: "ip_pool",
          session: "s1",
          exit_ip: "203.0.113.9",
          exit_country: "US",
          local_ip: "127.0.0.1",
          local_port: 10001,
        },
      ],
      ["ReleaseForward", { local_port: 10001 }],
    ]);
    expect(screen.getByRole("dialog", { name: /Select proxy for chrome/ })).toBeTruthy();
  });

  it("keeps each tab's selection and leaves 24-hour sessions with a forward out", async () => {
    start({
      QueryMyIPs: () => ({
        total: 2,
        results: [
          { session: "busy", show_ip: "198.51.100.1", expire_at: Date.now() / 1000 + 5400, is_online: true },
          { session: "free", show_ip: "198.51.100.2", expire_at: Date.now() / 1000 + 1800, is_online: true },
        ],
      }),
      ListForwards: () => ({ results: [{ session: "busy", local_ip: "127.0.0.1", local_port: 10003 }] }),
    });
    const dialog = await openStartDialog();
    fireEvent.click(within(dialog).getAllByTestId("candidate-row")[1]!);
    fireEvent.click(within(dialog).getByRole("tab", { name: "24-Hour List" }));
    const mine = within(dialog).getAllByTestId("candidate-row");
    expect(mine).toHaveLength(1);
    expect(mine[0]!.textContent).toContain("198.51.100.2");
    expect(mine[0]!.textContent).toMatch(/(29|30)mins/);
    fireEvent.click(within(dialog).getByRole("tab", { name: "IP Pool" }));
    expect(within(dialog).getAllByTestId("candidate-row")[1]!.getAttribute("aria-selected")).toBe("true");
  });

  it("deleting a running program removes its process cards at once", async () => {
    start({ ListProgramRuns: () => ({ results: [RUN] }), DeleteProgram: () => null });
    expect(await screen.findByTestId("run-card")).toBeTruthy();
    const card = screen.getByTestId("program-card");
    expect(card.classList.contains("running")).toBe(true);
    fireEvent.click(within(card).getByRole("button", { name: "chrome" }));
    await act(async () => fireEvent.click(await screen.findByRole("menuitem", { name: "Delete App" })));
    expect(await toastText()).toBe("Program deleted");
    expect(screen.queryByTestId("run-card")).toBeNull();
    expect(screen.getByText("No programs added yet")).toBeTruthy();
  });
});
