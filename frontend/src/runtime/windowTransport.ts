import { failureText } from "./errors";
import type { RuntimeOp, Transport } from "./types";

export interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

// Inside the program's window: one script message handler with replies.
// Messages travel as JSON text both ways, which keeps member order.
export class WindowTransport implements Transport {
  readonly kind = "window";
  readonly appWindow = false;
  readonly ready = Promise.resolve();

  constructor(
    private readonly handler: MessageHandler,
    private readonly win: Pick<Window, "__ostrelEmit">,
  ) {
    // Defined from the start, so the shell's events before the first
    // subscription are dropped quietly rather than failing in the page.
    win.__ostrelEmit = () => {};
  }

  async call(method: string, argText: string): Promise<string> {
    const reply = await this.post({ type: "call", method, arg: argText });
    if (typeof reply !== "string") throw `invalid reply to ${method}`;
    return reply;
  }

  async runtime(op: RuntimeOp, url?: string): Promise<void> {
    await this.post(op === "openExternal" ? { type: "runtime", op, url: url ?? "" } : { type: "runtime", op });
  }

  listen(dispatch: (name: string, payload: unknown) => void): void {
    this.win.__ostrelEmit = (name: string, payloadText: string) => {
      let payload: unknown = null;
      try {
        payload = payloadText === "" ? null : JSON.parse(payloadText);
      } catch {
        console.error(`[ostrel] event "${name}" carries no JSON`);
        return;
      }
      dispatch(name, payload);
    };
  }

  private async post(message: object): Promise<unknown> {
    try {
      return await this.handler.postMessage(JSON.stringify(message));
    } catch (e) {
      // The shell fails a call with an Error whose message is the text.
      throw failureText(e);
    }
  }
}
