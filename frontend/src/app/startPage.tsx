import { StrictMode } from "react";
import { createRoot, type Root } from "react-dom/client";
import type { Ostrel } from "../runtime";
import { LOST_EVENT } from "../runtime/browserTransport";
import App from "./App";
import OpenAgain from "./OpenAgain";

// Renders the pages once the page can reach the program; a window the program
// opened whose launch code was refused (a reload, an old address, the program
// gone), or whose token is refused later, says to open the program again
// instead.
export async function startPage(container: HTMLElement, ostrel: Pick<Ostrel, "ready">): Promise<Root> {
  const root = createRoot(container);
  const win = container.ownerDocument.defaultView;
  const lost = () => {
    if (container.isConnected) root.render(<OpenAgain />);
  };
  win?.addEventListener(LOST_EVENT, lost, { once: true });
  try {
    await ostrel.ready;
  } catch (why) {
    console.error("[ostrel] the program cannot be reached:", why);
    root.render(<OpenAgain />);
    return root;
  }
  root.render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  return root;
}
