import { describe, expect, it } from "vitest";
import { maskIp, startRequest, toPoolRow } from "./poolRows";

describe("pool rows", () => {
  it.each([
    ["203.0.113.45", "203.0.113.***"],
    ["2001:db8::1", "2001:db8::1"],
    ["10.0.1", "10.0.1"],
    ["", ""],
  ])("masks %s as %s", (ip, masked) => {
    expect(maskIp(ip)).toBe(masked);
  });

  it("builds a row from a pool item", () => {
    const row = toPoolRow(
      { session: "abc", ip: "1.2.3.4", country_short: "JP", country_long: "", region: "Tokyo", city: "Chiyoda", asn: 2516, isp: "", zipcode: "100" },
      7,
    );
    expect(row).toEqual({
      id: "abc-7",
      session: "abc",
      exitIp: "1.2.3.4",
      countryShort: "JP",
      country: "JP",
      state: "Tokyo",
      city: "Chiyoda",
      asn: "2516",
      latency: null,
      isp: "-",
      zipcode: "100",
    });
    expect(toPoolRow({ ip: "1.2.3.4", asn: 0 }, 0)).toMatchObject({ id: "1.2.3.4-0", asn: "" });
  });

  it("starts a program on the new forward's address", () => {
    const row = toPoolRow({ session: "abc", ip: "1.2.3.4", country_long: "Japan" }, 0);
    const forward = {
      session: "",
      localIp: "127.0.0.1",
      localPort: 10001,
      exitIp: "",
      country: "",
      state: "",
      city: "",
      listening: true,
      upstreamOk: true,
      inUse: false,
      latencyMs: 0,
    };
    expect(startRequest("p1", forward, row)).toEqual({
      programId: "p1",
      proxyServer: "127.0.0.1:10001",
      source: "ip_pool",
      session: "abc",
      exitIp: "1.2.3.4",
      exitCountry: "Japan",
      localIp: "127.0.0.1",
      localPort: 10001,
    });
  });
});
