export { default as UpdateProvider } from "./components/UpdateProvider";
export { useUpdateController, type UpdateController } from "./updateContext";
export { forcedUpdatePending } from "./updateState";
