import { describe, expect, it, vi } from "vitest";
import { toForward, toMyIPRow, toProgramRun, type CreateForwardInput, type StartProgramInput } from "../../lib/bridge";
import {
  forwardCandidates,
  isRunning,
  maskAddress,
  myIpCandidates,
  poolCandidates,
  regionOptions,
  remainingTime,
  startBehindProxy,
  toRegionNodes,
  type Candidate,
  type StartCalls,
} from "./programRules";

const t = (key: string) => ({ "myIps.expired": "Expired", "myIps.hours": "hours", "myIps.minutes": "mins" })[key] ?? key;

describe("remainingTime", () => {
  const now = 1_700_000_000_000;
  const at = (secondsFromNow: number) => now / 1000 + secondsFromNow;
  it.each([
    ["90 minutes", at(90 * 60), "1hours"],
    ["30 minutes", at(30 * 60), "30mins"],
    ["23 hours 59 minutes", at(23 * 3600 + 59 * 60), "23hours"],
    ["59 seconds", at(59), "0mins"],
    ["just past", at(-1), "Expired"],
    ["exactly now", at(0), "Expired"],
    ["no expiry", 0, "Expired"],
    ["negative", -5, "Expired"],
  ])("%s", (_name, expireAt, text) => {
    expect(remainingTime(expireAt, now, t)).toBe(text);
  });
});

describe("maskAddress", () => {
  it.each([
    ["203.0.113.42", "203.***.***.42"],
    ["2001:db8::1", "2001:db8::1"],
    ["1.2.3", "1.2.3"],
    ["", "-"],
  ])("%j", (ip, shown) => {
    expect(maskAddress(ip)).toBe(shown);
  });
});

describe("regionOptions", () => {
  const regions = toRegionNodes({
    results: [
      {
        name: "United States",
        value: "US",
        children: [
          { name: "Texas", value: "", children: [{ name: "Dallas", value: "Dallas" }, { name: "Austin", value: "Austin" }] },
          { name: "California", value: "California", children: [{ name: "Los Angeles", value: "Los Angeles" }, { name: "Austin", value: "Austin" }] },
        ],
      },
      { name: "Taiwan", value: "TW", children: [{ name: "Taipei", value: "Taipei", children: [{ name: "Da'an", value: "Da'an" }] }] },
      { name: "", value: "" },
      { name: "Japan", value: "JP" },
    ],
  });

  it.each([
    ["nothing chosen", {}, { countries: ["JP", "TW", "US"], states: [], cities: [] }],
    [
      "a country: its states, and the cities of all its states",
      { country: "US" },
      { states: ["California", "Texas"], cities: ["Austin", "Dallas", "Los Angeles"] },
    ],
    ["a state narrows the cities", { country: "US", state: "Texas" }, { cities: ["Austin", "Dallas"] }],
    [
      "values missing from the tree are put first",
      { country: "US", state: "Ohio", city: "Columbus" },
      { states: ["Ohio", "California", "Texas"], cities: ["Columbus"] },
    ],
    [
      "a country outside the tree: only the chosen city",
      { country: "FR", state: "IDF", city: "Paris" },
      { countries: ["FR", "JP", "TW", "US"], states: ["IDF"], cities: ["Paris"] },
    ],
    ["a country outside the tree without a city", { country: "FR" }, { states: [], cities: [] }],
  ])("%s", (_name, filter, expected) => {
    expect(regionOptions(regions, { country: "", state: "", city: "", ...filter })).toMatchObject(expected);
  });
});

describe("candidates", () => {
  it("takes the first 100 pool rows with the program's field names", () => {
    const results = Array.from({ length: 120 }, (_, i) => ({ session: i === 1 ? "" : `s${i}`, ip: `10.0.0.${i}`, country_short: "US", region: "TX", city: "Dallas" }));
    const list = poolCandidates({ results });
    expect(list).toHaveLength(100);
    expect(list[0]).toEqual({ id: "s0-0", session: "s0", exitIp: "10.0.0.0", country: "US", state: "TX", city: "Dallas" });
    expect(list[1]?.id).toBe("10.0.0.1-1");
    expect(poolCandidates(null)).toEqual([]);
  });

  it("never offers a 24-hour session that already has a forward, nor one without a session", () => {
    const rows = [
      toMyIPRow({ session: "a", show_ip: "1.1.1.1", country: "Japan", country_short: "JP", expire_at: 5, is_online: true }),
      toMyIPRow({ session: "b", show_ip: "2.2.2.2", country: "Taiwan" }),
      toMyIPRow({ session: "", show_ip: "3.3.3.3" }),
    ];
    const list = myIpCandidates(rows, [toForward({ session: "a", local_port: 10001 })]);
    expect(list).toEqual([
      { id: "b-0", session: "b", exitIp: "2.2.2.2", country: "Taiwan", state: "", city: "", online: false, expireAt: 0 },
    ]);
  });

  it("offers every forward, on the loopback when it names no address", () => {
    const list = forwardCandidates([toForward({ local_port: 10003, session: "s" }), toForward({ local_ip: "0.0.0.0", local_port: 10004 })]);
    expect(list.map((c) => [c.id, c.localIp, c.localPort])).toEqual([
      [":10003-0", "127.0.0.1", 10003],
      ["0.0.0.0:10004-1", "0.0.0.0", 10004],
    ]);
  });

  it("a program runs while one of its launches is listed", () => {
    const runs = [toProgramRun({ id: "r", program_id: "p1" })];
    expect(isRunning("p1", runs)).toBe(true);
    expect(isRunning("p2", runs)).toBe(false);
  });
});

describe("startBehindProxy", () => {
  const pool: Candidate = { id: "s1-0", session: "s1", exitIp: "1.2.3.4", country: "US", state: "TX", city: "Dallas" };
  const created = toForward({ session: "s1", exit_ip: "1.2.3.4", country: "US", local_ip: "127.0.0.1", local_port: 10001 });

  function calls(startFails?: string) {
    const log: string[] = [];
    const c: StartCalls = {
      createForward: vi.fn(async (input: CreateForwardInput) => {
        log.push(`create ${input.source} skip=${input.skipExtract} port=${input.localPort}`);
        return created;
      }),
      releaseForward: vi.fn(async (port: number) => {
        log.push(`release ${port}`);
        throw "release forward failed: ignored";
      }),
      startProgram: vi.fn(async (input: StartProgramInput) => {
        log.push(`start ${input.source} ${input.proxyServer}`);
        if (startFails) throw startFails;
        return toProgramRun({ id: "r1" });
      }),
    };
    return { c, log };
  }

  it.each([
    ["ip_pool", "create ip_pool skip=false port=0"],
    ["my_ip", "create my_ip skip=true port=0"],
  ] as const)("%s: opens a forward, then starts through it", async (tab, create) => {
    const { c, log } = calls();
    await startBehindProxy(c, "p1", tab, pool, "Please select one proxy first");
    expect(log).toEqual([create, `start ${tab} 127.0.0.1:10001`]);
  });

  it("releases the forward it opened when the start fails, and fails with the start's failure", async () => {
    const { c, log } = calls("ERR_CODE:PROGRAM_PROXY_PORT_LIMIT:10001:5");
    await expect(startBehindProxy(c, "p1", "ip_pool", pool, "x")).rejects.toBe("ERR_CODE:PROGRAM_PROXY_PORT_LIMIT:10001:5");
    expect(log).toEqual(["create ip_pool skip=false port=0", "start ip_pool 127.0.0.1:10001", "release 10001"]);
  });

  it("starts on an existing forward without opening or releasing one", async () => {
    const { c, log } = calls("ERR_CODE:PROGRAM_START_FAILED");
    const fwd = forwardCandidates([toForward({ session: "s", country: "TW", local_ip: "127.0.0.1", local_port: 10007 })])[0];
    await expect(startBehindProxy(c, "p1", "forward", fwd, "x")).rejects.toBe("ERR_CODE:PROGRAM_START_FAILED");
    expect(log).toEqual(["start forward 127.0.0.1:10007"]);
    expect(vi.mocked(c.startProgram).mock.calls[0]?.[0]).toMatchObject({ exitCountry: "TW", localPort: 10007, session: "s" });
  });

  it.each([
    ["ip_pool", undefined],
    ["my_ip", { ...pool, session: "" }],
    ["forward", { ...pool, localIp: "127.0.0.1" }],
  ] as const)("%s without a usable selection fails with the hint and calls nothing", async (tab, chosen) => {
    const { c, log } = calls();
    await expect(startBehindProxy(c, "p1", tab, chosen, "Please select one proxy first")).rejects.toThrow(
      "Please select one proxy first",
    );
    expect(log).toEqual([]);
  });
});
