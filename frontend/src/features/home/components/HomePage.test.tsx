import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import AppProviders from "../../../app/AppProviders";
import { initI18n } from "../../../lib/i18n";
import { installFakeBridge, type Answer, type FakeBridge } from "../../../test/fakeBridge";
import { quietProgram } from "../../../test/renderApp";
import { RECHARGE_URL } from "../useDashboard";
import HomePage from "./HomePage";

let bridge: FakeBridge | undefined;
beforeEach(() => {
  initI18n("en");
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  bridge?.remove();
  bridge = undefined;
  vi.restoreAllMocks();
});

// The page alone (no guard), against a stand-in program or none at all.
async function showHome(program: Record<string, Answer> | null) {
  if (program) bridge = installFakeBridge({ ...quietProgram(), ...program });
  render(
    <MemoryRouter>
      <AppProviders>
        <HomePage />
      </AppProviders>
    </MemoryRouter>,
  );
  await act(async () => {});
}

const text = (id: string) => screen.getByTestId(id).textContent;

describe("home page", () => {
  it("fills the cards from the program", async () => {
    await showHome({
      GetBalance: () => ({ rrp_ip_surplus: 37 }),
      GetSettings: () => ({ start_port: 20000, port_count: 50 }),
      ListProgramRuns: () => ({ results: [{ id: "r1" }, { id: "r2" }] }),
      ListForwards: () => ({ results: [{ local_port: 20001 }] }),
      QueryMyIPs: () => ({ total_all: 12, results: [{}, {}] }),
    });
    await waitFor(() => expect(text("home-balance")).toBe("37"));
    expect(text("home-port-range")).toBe("20000 - 20049");
    expect(text("home-active-runs")).toBe("2");
    expect(text("home-forwards")).toBe("1");
    expect(text("home-my-ips")).toBe("12");
    expect(text("home-ip")).toBe("203.0.113.7");
    expect(text("home-country")).toBe("Country: TW");
    expect(bridge!.calls.find((c) => c.method === "QueryMyIPs")?.arg).toEqual({
      show_ip: "",
      country_short: "",
      page: 1,
      page_size: 20,
    });
  });

  it("counts the rows of the first page when the total is 0", async () => {
    await showHome({ QueryMyIPs: () => ({ total_all: 0, results: [{}, {}, {}] }) });
    await waitFor(() => expect(text("home-my-ips")).toBe("3"));
  });

  it("with the program failing: balance 0 with the fixed error, dashes and zero counts", async () => {
    const fail = () => Promise.reject("boom");
    await showHome({
      GetBalance: fail,
      GetSettings: fail,
      GetLocalNetwork: fail,
      ListProgramRuns: fail,
      ListForwards: fail,
      QueryMyIPs: fail,
    });
    await waitFor(() => expect(text("home-balance-error")).toBe("Failed to fetch balance"));
    expect(text("home-balance")).toBe("0");
    expect(text("home-ip")).toBe("-");
    expect(text("home-country")).toBe("Country: -");
    expect(text("home-port-range")).toBe("10000 - 10999");
    expect([text("home-active-runs"), text("home-forwards"), text("home-my-ips")]).toEqual(["0", "0", "0"]);
  });

  it("without a bridge shows the page's own failure text", async () => {
    await showHome(null);
    await waitFor(() => expect(text("home-balance-error")).toBe("backend bridge unavailable (GetBalance)"));
    expect(text("home-ip")).toBe("-");
  });

  it("refreshes balance and counts, but not the network or the port range", async () => {
    let runs = 1;
    await showHome({ ListProgramRuns: () => ({ results: Array.from({ length: runs }, () => ({})) }) });
    await waitFor(() => expect(text("home-active-runs")).toBe("1"));
    runs = 4;
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Refresh" })));
    await waitFor(() => expect(text("home-active-runs")).toBe("4"));
    expect(["GetBalance", "ListProgramRuns", "ListForwards", "QueryMyIPs"].map((m) => bridge!.count(m))).toEqual([2, 2, 2, 2]);
    expect(bridge!.count("GetSettings")).toBe(1);
    expect(bridge!.count("GetLocalNetwork")).toBe(1);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Refresh Port Range" })));
    expect(bridge!.count("GetSettings")).toBe(2);
    expect(bridge!.count("GetBalance")).toBe(2);
  });

  it("keeps previous counts when a refresh fails", async () => {
    let failing = false;
    await showHome({ ListForwards: () => (failing ? Promise.reject("boom") : { results: [{}, {}] }) });
    await waitFor(() => expect(text("home-forwards")).toBe("2"));
    failing = true;
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Refresh" })));
    await waitFor(() => expect(bridge!.count("ListForwards")).toBe(2));
    expect(text("home-forwards")).toBe("2");
  });

  it("shows Normal and Not eligible for a network that is not eligible", async () => {
    await showHome({ GetLocalNetwork: () => ({ ip: "198.51.100.2", country: "China", eligible: false }) });
    await waitFor(() => expect(text("home-country")).toBe("Country: China"));
    expect(screen.getByText("Normal")).toBeTruthy();
    expect(screen.getByText("Not eligible")).toBeTruthy();
  });

  it("opens the recharge page in the system browser", async () => {
    await showHome({});
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Recharge" })));
    expect(bridge!.ops).toEqual([`openExternal ${RECHARGE_URL}`]);
    expect(RECHARGE_URL.endsWith("/proxy/residential-ip")).toBe(true);
  });

  it("lists the supported apps in order, the fourth coming soon", async () => {
    await showHome({});
    const names = ["Chrome", "Firefox", "Edge", "Full-App Proxy"].map((n) => screen.getAllByText(n)[0]!);
    for (let i = 1; i < names.length; i++) {
      expect(names[i - 1]!.compareDocumentPosition(names[i]!) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    }
    expect(screen.getAllByText("OPTIMIZED")).toHaveLength(3);
    expect(screen.getByText("COMING SOON")).toBeTruthy();
  });
});
