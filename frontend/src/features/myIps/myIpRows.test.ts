import { describe, expect, it } from "vitest";
import { toForward, toMyIPRow } from "../../lib/bridge";
import { canForward, forwardMaps, forwardRequest, isAPIWhitelistSession, rowLatency, toMyIPRow as toRow } from "./myIpRows";

describe("API whitelist sessions", () => {
  it.each([
    ["203.0.113.5:8080", true],
    [" 203.0.113.5:8080 ", true],
    ["0.0.0.0:65535", true],
    ["203.0.113.5:0", false],
    ["203.0.113.5:65536", false],
    ["203.0.113.256:8080", false],
    ["203.0.113:8080", false],
    ["203.0.113.5:80:80", false],
    ["203.0.113.5", false],
    ["sess_abc123", false],
    ["", false],
  ])("%j → %s", (session, marked) => {
    expect(isAPIWhitelistSession(session)).toBe(marked);
  });
});

const forwards = [
  toForward({ session: "s1", local_ip: "127.0.0.1", local_port: 10001, exit_ip: "1.1.1.1", upstream_ok: true, latency_ms: 35 }),
  toForward({ session: "other", local_ip: "127.0.0.1", local_port: 10002, exit_ip: "2.2.2.2", upstream_ok: false }),
  toForward({ session: "s4", local_ip: "127.0.0.1", local_port: 10004, exit_ip: "4.4.4.4", upstream_ok: true, latency_ms: 0 }),
];
const maps = forwardMaps(forwards);
const HOUR = 3600;
const now = 1_700_000_000_000;

function row(raw: Record<string, unknown>, index = 0) {
  return toRow(toMyIPRow({ is_online: true, expire_at: now / 1000 + HOUR, ...raw }), index, maps);
}

describe("24-hour list rows", () => {
  it("finds forwards by session, else by exit IP", () => {
    expect(row({ session: "s1", show_ip: "9.9.9.9" }).boundForwards.map((f) => f.localPort)).toEqual([10001]);
    expect(row({ session: "s2", show_ip: "2.2.2.2" }).boundForwards.map((f) => f.localPort)).toEqual([10002]);
    expect(row({ session: "s3", show_ip: "3.3.3.3" }).boundForwards).toEqual([]);
  });

  it("shows the measured latency of a bound forward that reached the gateway", () => {
    expect(rowLatency(row({ session: "s1" }))).toBe(35);
    expect(rowLatency(row({ session: "s4" }))).toBe(0);
    expect(rowLatency(row({ session: "s2", show_ip: "2.2.2.2" }))).toBeNull();
    expect(rowLatency(row({ session: "s3" }))).toBeNull();
  });

  it("ids by the service's id, else the index", () => {
    expect(row({ id: 17, session: "a" }, 3).id).toBe("17-a");
    expect(row({ session: "a" }, 3).id).toBe("3-a");
  });

  it.each([
    ["online, free and in time", {}, true],
    ["offline", { is_online: false }, false],
    ["expired", { expire_at: now / 1000 - 1 }, false],
    ["without expiry", { expire_at: 0 }, false],
    ["forwarded by exit IP", { show_ip: "2.2.2.2" }, false],
  ])("a row %s is offered for forwarding: %s", (_what, raw, offered) => {
    expect(canForward(row({ session: "s9", show_ip: "9.9.9.9", ...raw }), now)).toBe(offered);
  });

  it("forwards without a new extraction", () => {
    expect(forwardRequest(row({ session: "s9", show_ip: "9.9.9.9", country: "Japan", state: "Tokyo", city: "Chiyoda" }), 10005)).toEqual({
      session: "s9",
      exitIp: "9.9.9.9",
      country: "Japan",
      state: "Tokyo",
      city: "Chiyoda",
      localPort: 10005,
      source: "my_ip",
      skipExtract: true,
    });
  });
});
