// The page's way to the program: bound methods with the session guard,
// time-outs and views (BackendBridge), the sign-in calls, and the caches.
import * as BackendBridge from "./api";

export { BackendBridge };
export * from "./api";
export { AUTH_EXPIRED, BackendError, DEFAULT_TIMEOUT_MS, callBackend, sessionExpired, setLoginNavigator } from "./callBackend";
export type { CallOptions } from "./callBackend";
export { login, getSession, logout } from "./signIn";
export {
  CACHE_TTL_MS,
  IP_POOL_REGIONS_CACHE_KEY,
  MY_IP_COUNTRIES_CACHE_PREFIX,
  countriesLanguageTag,
  myIPCountriesCacheKey,
  readCache,
  writeCache,
} from "./caches";
export * from "./views";
export { isAppWindow, minimiseWindow, onBackendEvent, openExternal, quitApp, toggleMaximiseWindow } from "./runtime";
