export { default as UpdateProvider } from "./UpdateProvider";
export { default as UpdateDialog } from "./UpdateDialog";
export { useUpdateController, type UpdateController } from "./updateContext";
export { formatBytes } from "./formatBytes";
export { mergeProgress, updateInProgress, IDLE_PROGRESS, type UpdateProgress } from "./updateState";
