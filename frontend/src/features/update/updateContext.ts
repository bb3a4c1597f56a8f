import { createContext, useContext } from "react";
import type { UpdateState } from "./updateState";

export interface UpdateController extends UpdateState {
  updateInProgress: boolean;
  // Opens the dialog and checks.
  openUpdateDialog: () => Promise<void>;
  checkForUpdate: (options?: { openDialog?: boolean; silent?: boolean }) => Promise<void>;
  // Downloads and hands over to the updater (the dialog's primary button).
  startUpdate: () => Promise<void>;
  // Refused while the download starts or a mandatory update is pending.
  closeUpdateDialog: () => void;
}

export const UpdateContext = createContext<UpdateController | null>(null);

export function useUpdateController(): UpdateController {
  const c = useContext(UpdateContext);
  if (!c) throw new Error("useUpdateController outside UpdateProvider");
  return c;
}
