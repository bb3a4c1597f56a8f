import type { Ostrel } from "./types";

declare global {
  interface Window {
    // Installed by installOstrel before the page renders.
    ostrel: Ostrel;
    // Present only inside the program's window.
    webkit?: {
      messageHandlers?: {
        ostrel?: { postMessage(message: string): Promise<unknown> };
      };
    };
    // The window shell delivers events by calling this.
    __ostrelEmit?: (name: string, payloadText: string) => void;
  }
}

export {};
