import { useCallback, useEffect, useRef, useState } from "react";
import { onBackendEvent, takeStoreNotices, type StoreNotice } from "../../lib/bridge";

// The program's cue that a store notice waits (payload {}).
export const STORE_NOTICE_EVENT = "store:notice";

const same = (a: StoreNotice, b: StoreNotice) => a.file === b.file && a.backupKey === b.backupKey;

// The store notices to show: what waits when the frame appears, and what
// arrives while it is shown (each arrival is cued by the event). The program
// gives each notice once; the user dismisses them one by one.
export function useStoreNotices() {
  const alive = useRef(true);
  const [notices, setNotices] = useState<StoreNotice[]>([]);

  const take = useCallback(() => {
    takeStoreNotices().then(
      (taken) => {
        if (!alive.current || taken.length === 0) return;
        setNotices((shown) => [...shown, ...taken.filter((n) => !shown.some((s) => same(s, n)))]);
      },
      // An older program or none at all: nothing to show.
      () => {},
    );
  }, []);

  useEffect(() => {
    alive.current = true;
    const unsubscribe = onBackendEvent(STORE_NOTICE_EVENT, take);
    take();
    return () => {
      alive.current = false;
      unsubscribe();
    };
  }, [take]);

  const dismiss = useCallback((notice: StoreNotice) => {
    setNotices((shown) => shown.filter((s) => !same(s, notice)));
  }, []);

  return { notices, dismiss };
}
