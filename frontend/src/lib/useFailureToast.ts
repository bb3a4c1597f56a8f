import { useCallback } from "react";
import { useTranslation } from "react-i18next";
import type { ShowToast } from "../components/Toast";
import { failureMessage } from "./errors";

// A failure as an error toast: the text under `key`, then the failure's own
// message when it has one.
export function useFailureToast(showToast: ShowToast, key: string) {
  const { t } = useTranslation();
  return useCallback(
    (e: unknown) => {
      const msg = failureMessage(e);
      showToast("error", msg ? `${t(key)}: ${msg}` : t(key));
    },
    [showToast, t, key],
  );
}
