// Puts a text on the clipboard: the asynchronous clipboard where the page may
// use it, else a hidden text area and the document's copy command (older web
// views, pages not served from a secure origin).
export async function copyText(text: string): Promise<void> {
  const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
  if (clipboard && typeof clipboard.writeText === "function") {
    await clipboard.writeText(text);
    return;
  }
  const area = document.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.left = "-9999px";
  area.style.top = "0";
  // Inside an open dialog, so that its focus trap leaves the selection alone.
  const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const host = previous?.closest('[role="dialog"]') ?? document.body;
  host.appendChild(area);
  try {
    area.focus();
    area.select();
    // A refusal has no text of its own; the page shows its fixed one.
    if (!document.execCommand("copy")) throw new Error("");
  } finally {
    area.remove();
    previous?.focus();
  }
}
