import { useCallback, useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { createForward, detectForwardPorts } from "../../lib/bridge";
import { forwardErrorMessage, toErrorText } from "../../lib/errors";
import { parsePort, smallestPort } from "../../lib/ports";
import { forwardRequest, type MyIPRow } from "./myIpRows";
import type { ShowToast } from "../../components/Toast";

// The smallest free local port as input text; "" when none or on failure.
export async function suggestedPort(): Promise<string> {
  try {
    const p = smallestPort((await detectForwardPorts()).availablePorts);
    return p === undefined ? "" : String(p);
  } catch {
    return "";
  }
}

// Creating a forward for a row of the 24-hour list.
export function useMyIPForward(
  currentRows: () => readonly MyIPRow[],
  showToast: ShowToast,
  onCreated: () => void,
) {
  const { t } = useTranslation();
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // True when the forward was created.
  return useCallback(
    async (row: MyIPRow, input: string): Promise<boolean> => {
      let port = parsePort(input);
      if (port === undefined && input.trim() === "") {
        const suggested = await suggestedPort();
        port = suggested ? Number(suggested) : undefined;
      }
      if (port === undefined) {
        showToast("error", t("myIps.invalidPort"));
        return false;
      }
      // The list may have been reloaded since the dialog opened.
      const target = currentRows().find((r) => r.id === row.id) ?? row;
      if (!target.session || !target.exitIp) {
        showToast("error", t("myIps.forwardInvalidSource"));
        return false;
      }
      try {
        const created = await createForward(forwardRequest(target, port));
        if (!alive.current) return true;
        showToast("success", t("myIps.forwardSuccess", { port: created.localPort || port }));
        onCreated();
        return true;
      } catch (e) {
        if (alive.current) showToast("error", forwardErrorMessage(toErrorText(e), t));
        return false;
      }
    },
    [currentRows, onCreated, showToast, t],
  );
}
