import type { EventListener } from "./types";

// Subscribers by event name.
export class EventHub {
  private readonly listeners = new Map<string, Set<EventListener>>();

  on(name: string, fn: EventListener): () => void {
    let set = this.listeners.get(name);
    if (!set) {
      set = new Set();
      this.listeners.set(name, set);
    }
    // A wrapper per subscription, so the same function subscribed twice is
    // also removed one subscription at a time.
    const entry: EventListener = (payload) => fn(payload);
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  }

  dispatch(name: string, payload: unknown): void {
    const set = this.listeners.get(name);
    if (!set) return;
    for (const fn of [...set]) {
      try {
        fn(payload);
      } catch (e) {
        // One failing subscriber must not keep the event from the others.
        console.error(`[ostrel] listener of "${name}" failed`, e);
      }
    }
  }
}
