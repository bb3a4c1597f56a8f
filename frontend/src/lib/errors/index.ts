export { failureMessage, toErrorText } from "./errorText";
export {
  forwardErrorMessage,
  importErrorMessage,
  loginErrorMessage,
  poolActionErrorMessage,
  programErrorMessage,
  runErrorMessage,
  type Translate,
} from "./errorMessages";
