import { describe, expect, it, vi } from "vitest";
import { createOstrel } from "./index";
import { WindowTransport, type MessageHandler } from "./windowTransport";

// A stand-in for the window shell's message handler: records the posted
// texts and answers through `reply`.
function fakeShell(reply: (msg: Record<string, unknown>) => unknown) {
  const posted: string[] = [];
  const handler: MessageHandler = {
    postMessage: vi.fn(async (text: string) => {
      posted.push(text);
      return reply(JSON.parse(text) as Record<string, unknown>);
    }),
  };
  const win: { __ostrelEmit?: (name: string, payloadText: string) => void } = {};
  const ostrel = createOstrel(new WindowTransport(handler, win));
  return { ostrel, posted, win };
}

describe("window transport", () => {
  it("posts each call as JSON text with the argument as JSON text", async () => {
    const { ostrel, posted } = fakeShell(() => "null");
    await ostrel.App.Login({ email: "a@b.c", password: "p" });
    await ostrel.App.GetSession();
    await ostrel.App.ReleaseForward({ local_port: 10001 });
    expect(posted).toEqual([
      '{"type":"call","method":"Login","arg":"{\\"email\\":\\"a@b.c\\",\\"password\\":\\"p\\"}"}',
      '{"type":"call","method":"GetSession","arg":""}',
      '{"type":"call","method":"ReleaseForward","arg":"{\\"local_port\\":10001}"}',
    ]);
  });

  it("resolves with the decoded result", async () => {
    const results: Record<string, string> = {
      GetSession: '{"authenticated":true,"expire":0}',
      GetAppVersion: '"1.0.8"',
      ListNetworkInterfaces: "[]",
      Logout: "null",
    };
    const { ostrel } = fakeShell((msg) => results[msg.method as string]);
    await expect(ostrel.App.GetSession()).resolves.toEqual({ authenticated: true, expire: 0 });
    await expect(ostrel.App.GetAppVersion()).resolves.toBe("1.0.8");
    await expect(ostrel.App.ListNetworkInterfaces()).resolves.toEqual([]);
    await expect(ostrel.App.Logout()).resolves.toBeNull();
  });

  it("rejects with the failure text as a plain string", async () => {
    const { ostrel } = fakeShell(() => {
      throw new Error("ERR_CODE:FORWARD_PORT_OCCUPIED:10001");
    });
    const err = await ostrel.App.CreateForward({ local_port: 10001 }).catch((e: unknown) => e);
    expect(err).toBe("ERR_CODE:FORWARD_PORT_OCCUPIED:10001");
  });

  it("rejects on a reply that is not JSON text", async () => {
    const notText = fakeShell(() => ({ authenticated: true }));
    await expect(notText.ostrel.App.GetSession()).rejects.toBe("invalid reply to GetSession");
    const notJson = fakeShell(() => "{oops");
    const err = await notJson.ostrel.App.GetSession().catch((e: unknown) => e);
    expect(typeof err).toBe("string");
    expect(err).toMatch(/^invalid result of GetSession: /);
  });

  it("sends the window operations", async () => {
    const { ostrel, posted } = fakeShell(() => "null");
    await ostrel.runtime.minimise();
    await ostrel.runtime.toggleMaximise();
    await ostrel.runtime.openExternal("https://example.com/recharge");
    await ostrel.runtime.quit();
    expect(posted.map((p) => JSON.parse(p))).toEqual([
      { type: "runtime", op: "minimise" },
      { type: "runtime", op: "toggleMaximise" },
      { type: "runtime", op: "openExternal", url: "https://example.com/recharge" },
      { type: "runtime", op: "quit" },
    ]);
  });

  it("passes a refused window operation on as text", async () => {
    const { ostrel } = fakeShell(() => {
      throw new Error("only http and https links open outside");
    });
    await expect(ostrel.runtime.openExternal("file:///etc/passwd")).rejects.toBe(
      "only http and https links open outside",
    );
  });

  it("delivers events from the shell to subscribers until they unsubscribe", () => {
    const { ostrel, win } = fakeShell(() => "null");
    const first = vi.fn();
    const second = vi.fn();
    const other = vi.fn();
    const offFirst = ostrel.runtime.on("updater:progress", first);
    ostrel.runtime.on("updater:progress", second);
    ostrel.runtime.on("something:else", other);

    win.__ostrelEmit?.("updater:progress", '{"stage":"downloading","percent":50}');
    offFirst();
    win.__ostrelEmit?.("updater:progress", '{"stage":"handoff"}');

    expect(first.mock.calls).toEqual([[{ stage: "downloading", percent: 50 }]]);
    expect(second.mock.calls).toEqual([[{ stage: "downloading", percent: 50 }], [{ stage: "handoff" }]]);
    expect(other).not.toHaveBeenCalled();
  });

  it("keeps delivering when one subscriber throws or an event is not JSON", () => {
    const { ostrel, win } = fakeShell(() => "null");
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const good = vi.fn();
    ostrel.runtime.on("e", () => {
      throw new Error("boom");
    });
    ostrel.runtime.on("e", good);
    win.__ostrelEmit?.("e", "not json");
    win.__ostrelEmit?.("e", "1");
    expect(good.mock.calls).toEqual([[1]]);
    expect(errors).toHaveBeenCalledTimes(2);
    errors.mockRestore();
  });

  it("subscribing the same function twice needs two unsubscribes", () => {
    const { ostrel, win } = fakeShell(() => "null");
    const fn = vi.fn();
    const off1 = ostrel.runtime.on("e", fn);
    ostrel.runtime.on("e", fn);
    off1();
    off1();
    win.__ostrelEmit?.("e", "true");
    expect(fn).toHaveBeenCalledTimes(1);
  });
});
