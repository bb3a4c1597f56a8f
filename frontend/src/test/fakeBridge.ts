import type { Ostrel } from "../runtime";

export type Answer = (arg: unknown) => unknown;

// Installs a stand-in window.ostrel whose methods answer through the given
// functions (a thrown or rejected value becomes the rejection) and records
// every call, window operation and subscription.
export function installFakeBridge(methods: Record<string, Answer>, appWindow = false) {
  const calls: Array<{ method: string; arg: unknown; args: number }> = [];
  const ops: string[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const App = Object.fromEntries(
    Object.entries(methods).map(([name, answer]) => [
      name,
      async (...args: unknown[]) => {
        calls.push({ method: name, arg: args[0], args: args.length });
        return answer(args[0]);
      },
    ]),
  );
  const op = (name: string) => async () => void ops.push(name);
  const runtime: Ostrel["runtime"] = {
    on: (name, fn) => {
      const set = listeners.get(name) ?? new Set();
      listeners.set(name, set);
      set.add(fn);
      return () => void set.delete(fn);
    },
    minimise: op("minimise"),
    toggleMaximise: op("toggleMaximise"),
    quit: op("quit"),
    openExternal: async (url) => void ops.push(`openExternal ${url}`),
  };
  (window as { ostrel?: Partial<Ostrel> }).ostrel = { App: App as unknown as Ostrel["App"], runtime, appWindow };
  return {
    calls,
    ops,
    names: () => calls.map((c) => c.method),
    count: (method: string) => calls.filter((c) => c.method === method).length,
    emit: (name: string, payload: unknown) => listeners.get(name)?.forEach((fn) => fn(payload)),
    subscribers: (name: string) => listeners.get(name)?.size ?? 0,
    remove: () => {
      delete (window as { ostrel?: unknown }).ostrel;
    },
  };
}

export type FakeBridge = ReturnType<typeof installFakeBridge>;
