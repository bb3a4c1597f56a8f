import type { Ostrel } from "../../runtime";

export type Answer = (arg: unknown) => unknown;

// Installs a stand-in window.ostrel whose methods answer through the given
// functions (a thrown value becomes the rejection) and records every call.
export function installFakeBridge(methods: Record<string, Answer>) {
  const calls: Array<{ method: string; arg: unknown; args: number }> = [];
  const App = Object.fromEntries(
    Object.entries(methods).map(([name, answer]) => [
      name,
      async (...args: unknown[]) => {
        calls.push({ method: name, arg: args[0], args: args.length });
        return answer(args[0]);
      },
    ]),
  );
  (window as { ostrel?: Partial<Ostrel> }).ostrel = { App: App as unknown as Ostrel["App"] };
  return {
    calls,
    names: () => calls.map((c) => c.method),
    remove: () => {
      delete (window as { ostrel?: unknown }).ostrel;
    },
  };
}
