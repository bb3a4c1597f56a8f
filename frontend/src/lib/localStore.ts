// The page's local storage, or null where reading it throws (storage turned
// off, an opaque origin).
export function localStore(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}
