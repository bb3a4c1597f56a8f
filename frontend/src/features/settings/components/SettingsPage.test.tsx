import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { FakeBridge } from "../../../test/fakeBridge";
import { renderApp, setupAppTests } from "../../../test/renderApp";

let bridge: FakeBridge | undefined;
setupAppTests(() => bridge, ["warn", "error"]);

const INTERFACES = [
  { id: "all", mode: "all", name: "All Interfaces (0.0.0.0)", ipv4: "0.0.0.0" },
  { id: "loopback", mode: "loopback", name: "Local Loopback (127.0.0.1)", ipv4: "127.0.0.1", subnet_mask: "255.0.0.0" },
  { id: "eth0", mode: "manual", name: "eth0", ipv4: "192.168.1.5", subnet_mask: "255.255.255.0", gateway: "192.168.1.1", is_default: true },
];

function start(program: Parameters<typeof renderApp>[1]) {
  const r = renderApp("/settings", {
    ListNetworkInterfaces: () => INTERFACES,
    SaveSettings: (arg) => arg,
    SaveNetworkSettings: () => ({ failed: [] }),
    ...program,
  });
  bridge = r.bridge;
  return r;
}

async function ready() {
  const input = (await screen.findByRole("spinbutton", { name: "Start Port" })) as HTMLInputElement;
  await waitFor(() => expect(input.disabled).toBe(false));
  return input;
}

const details = () => screen.getByTestId("network-details").textContent;

describe("SettingsPage", () => {
  it.each([
    ["1024", "10"],
    ["65000", "600"],
  ])("start %s with count %j shows the port tip and sends nothing", async (startPort, count) => {
    start({});
    const input = await ready();
    fireEvent.change(input, { target: { value: startPort } });
    fireEvent.change(screen.getByRole("spinbutton", { name: "Port Count" }), { target: { value: count } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
    expect(screen.getByTestId("settings-error").textContent).toBe("Port range: 1025~65535");
    expect(bridge!.count("SaveSettings")).toBe(0);
    expect(input.value).toBe(startPort);
  });

  it("saves the range, then the automatic binding with the default adapter's details", async () => {
    start({});
    const input = await ready();
    await waitFor(() => expect(details()).toContain("192.168.1.5"));
    fireEvent.change(input, { target: { value: "65000" } });
    fireEvent.change(screen.getByRole("spinbutton", { name: "Port Count" }), { target: { value: "535" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
    expect(await screen.findByTestId("settings-saved")).toBeTruthy();
    const sent = bridge!.calls.filter((c) => c.method.startsWith("Save")).map((c) => [c.method, c.arg]);
    expect(sent).toEqual([
      ["SaveSettings", { start_port: 65000, port_count: 535 }],
      [
        "SaveNetworkSettings",
        { mode: "auto", interface_id: "", name: "eth0", ipv4: "192.168.1.5", subnet_mask: "255.255.255.0", gateway: "192.168.1.1" },
      ],
    ]);
  });

  it("shows the partial restore and no success notice", async () => {
    start({ SaveNetworkSettings: () => ({ failed: [{ local_port: 10001 }, { local_port: 10005 }] }) });
    await ready();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
    expect((await screen.findByTestId("settings-error")).textContent).toBe(
      "Network switched with partial restore: 2 forwards failed to restore.",
    );
    expect(screen.queryByTestId("settings-saved")).toBeNull();
  });

  it("offers the fixed pair when listing fails, with the loopback picked in auto mode", async () => {
    start({
      ListNetworkInterfaces: () => {
        throw "list network interfaces failed: boom";
      },
    });
    await ready();
    await waitFor(() => expect(details()).toContain("127.0.0.1"));
    expect(details()).toContain("255.0.0.0");
    expect((screen.getByRole("combobox", { name: "Select Interface" }) as HTMLInputElement).value).toBe(
      "Local Loopback (127.0.0.1)",
    );
  });

  it("in manual mode sends the chosen interface; reset brings back the saved range", async () => {
    start({});
    const input = await ready();
    fireEvent.click(screen.getByRole("button", { name: "Manual Selection" }));
    const picker = screen.getByRole("combobox", { name: "Select Interface" });
    await waitFor(() => expect((picker as HTMLInputElement).disabled).toBe(false));
    fireEvent.mouseDown(picker);
    fireEvent.click(await screen.findByRole("option", { name: /All Interfaces/ }));
    await waitFor(() => expect(within(screen.getByTestId("network-details")).getByText("0.0.0.0")).toBeTruthy());
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
    await screen.findByTestId("settings-saved");
    expect(bridge!.calls.find((c) => c.method === "SaveNetworkSettings")?.arg).toMatchObject({
      mode: "all",
      interface_id: "all",
      ipv4: "0.0.0.0",
    });

    fireEvent.change(input, { target: { value: "20000" } });
    fireEvent.click(screen.getByRole("button", { name: "Reset" }));
    expect(input.value).toBe("10000");
  });

  it("in manual mode can choose the second address of an interface", async () => {
    const eth1 = { id: "if:3", mode: "manual", name: "eth1", subnet_mask: "255.255.255.0" };
    start({ ListNetworkInterfaces: () => [...INTERFACES, { ...eth1, ipv4: "10.0.0.5" }, { ...eth1, ipv4: "10.0.0.6" }] });
    await ready();
    fireEvent.click(screen.getByRole("button", { name: "Manual Selection" }));
    const picker = screen.getByRole("combobox", { name: "Select Interface" });
    await waitFor(() => expect((picker as HTMLInputElement).disabled).toBe(false));
    fireEvent.mouseDown(picker);
    fireEvent.click(await screen.findByRole("option", { name: /10\.0\.0\.6/ }));
    await waitFor(() => expect(details()).toContain("10.0.0.6"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save" })));
    await screen.findByTestId("settings-saved");
    expect(bridge!.calls.find((c) => c.method === "SaveNetworkSettings")?.arg).toMatchObject({
      mode: "manual",
      interface_id: "if:3",
      ipv4: "10.0.0.6",
    });
  });
});
