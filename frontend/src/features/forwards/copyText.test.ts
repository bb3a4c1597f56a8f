import { afterEach, describe, expect, it, vi } from "vitest";
import { copyText } from "./copyText";

type DocWithCopy = { execCommand?: (cmd: string) => boolean };

afterEach(() => {
  vi.unstubAllGlobals();
  delete (document as DocWithCopy).execCommand;
});

describe("copyText", () => {
  it("uses the asynchronous clipboard when there is one", async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    await copyText("127.0.0.1:10001");
    expect(writeText).toHaveBeenCalledWith("127.0.0.1:10001");
  });

  it("falls back to a selected text area and the copy command, then removes the area", async () => {
    vi.stubGlobal("navigator", {});
    let copied = "";
    (document as DocWithCopy).execCommand = (cmd: string) => {
      const area = document.querySelector("textarea");
      copied = cmd === "copy" && area ? area.value.slice(area.selectionStart, area.selectionEnd) : "";
      return true;
    };
    await copyText("127.0.0.1:10002");
    expect(copied).toBe("127.0.0.1:10002");
    expect(document.querySelector("textarea")).toBeNull();
  });

  it("puts the text area inside an open dialog and gives the focus back", async () => {
    vi.stubGlobal("navigator", {});
    document.body.innerHTML = '<div role="dialog"><button>copy</button></div>';
    const button = document.querySelector("button")!;
    button.focus();
    let host: Element | null = null;
    (document as DocWithCopy).execCommand = () => {
      host = document.querySelector("textarea")?.parentElement ?? null;
      return true;
    };
    await copyText("x");
    expect(host).toBe(document.querySelector('[role="dialog"]'));
    expect(document.activeElement).toBe(button);
    document.body.innerHTML = "";
  });

  it("fails without a text of its own when the copy command is refused", async () => {
    vi.stubGlobal("navigator", {});
    (document as DocWithCopy).execCommand = () => false;
    await expect(copyText("x")).rejects.toThrow(/^$/);
    expect(document.querySelector("textarea")).toBeNull();
  });
});
