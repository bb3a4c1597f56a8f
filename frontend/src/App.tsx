import { useEffect, useState } from "react";
import type { Ostrel } from "./runtime";
import "./App.css";

interface ReceivedEvent {
  id: number;
  name: string;
  payload: string;
}

// Events this page shows as they arrive.
const WATCHED_EVENTS = ["updater:progress"];

function describe(outcome: PromiseSettledResult<unknown>): string {
  return outcome.status === "fulfilled"
    ? JSON.stringify(outcome.value, null, 2)
    : `failed: ${String(outcome.reason)}`;
}

// A first page: the window frame and one round trip to the program.
export default function App({ ostrel = window.ostrel }: { ostrel?: Ostrel }) {
  const [session, setSession] = useState("");
  const [network, setNetwork] = useState("");
  const [busy, setBusy] = useState(false);
  const [windowError, setWindowError] = useState("");
  const [events, setEvents] = useState<ReceivedEvent[]>([]);

  useEffect(() => {
    let next = 0;
    const offs = WATCHED_EVENTS.map((name) =>
      ostrel.runtime.on(name, (payload) => {
        const entry = { id: next++, name, payload: JSON.stringify(payload) };
        setEvents((list) => [...list, entry]);
      }),
    );
    return () => offs.forEach((off) => off());
  }, [ostrel]);

  const check = async () => {
    setBusy(true);
    const [s, n] = await Promise.allSettled([ostrel.App.GetSession(), ostrel.App.GetLocalNetwork()]);
    setSession(describe(s));
    setNetwork(describe(n));
    setBusy(false);
  };

  const windowOp = (op: () => Promise<void>) => () => {
    setWindowError("");
    op().catch((e: unknown) => setWindowError(String(e)));
  };

  return (
    <div className="app">
      <header className="title-bar" data-drag-region>
        <span className="title">Ostrel Desktop</span>
        <div className="window-buttons">
          <button type="button" aria-label="Minimise" onClick={windowOp(ostrel.runtime.minimise)}>
            –
          </button>
          <button type="button" aria-label="Maximise" onClick={windowOp(ostrel.runtime.toggleMaximise)}>
            □
          </button>
          <button type="button" aria-label="Close" className="close" onClick={windowOp(ostrel.runtime.quit)}>
            ×
          </button>
        </div>
      </header>
      <main className="content">
        <h1>Ostrel Desktop</h1>
        <p className="transport">Connected through the {ostrel.transport === "window" ? "window" : "browser"}.</p>
        {windowError && <p role="alert">{windowError}</p>}
        <button type="button" onClick={() => void check()} disabled={busy}>
          Check backend
        </button>
        <section aria-label="Session">
          <h2>Session</h2>
          <pre data-testid="session">{session}</pre>
        </section>
        <section aria-label="Local network">
          <h2>Local network</h2>
          <pre data-testid="network">{network}</pre>
        </section>
        <section aria-label="Events">
          <h2>Events</h2>
          <ul>
            {events.map((e) => (
              <li key={e.id}>
                {e.name}: {e.payload}
              </li>
            ))}
          </ul>
        </section>
      </main>
    </div>
  );
}
