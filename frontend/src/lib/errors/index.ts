export { failureMessage, toErrorText } from "./errorText";
export { decodeError, type DecodedError, type ErrorCode } from "./decodeError";
export {
  forwardErrorMessage,
  importErrorMessage,
  loginErrorMessage,
  poolActionErrorMessage,
  programErrorMessage,
  runErrorMessage,
  type Translate,
} from "./errorMessages";
