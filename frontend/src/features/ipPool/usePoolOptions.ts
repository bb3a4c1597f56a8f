import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { queryIPPoolOptions } from "./api/queryIPPoolOptions";
import { failureMessage } from "../../lib/errors";
import { normaliseFilters, type PoolFilters } from "./poolRows";
import type { CountryI18n } from "./regions";
import type { ShowToast } from "../../components/Toast";

export type Facet = "country" | "state" | "city" | "asn";

export interface PoolOptions {
  country: string[];
  state: string[];
  city: string[];
  asn: string[];
  countryI18n: CountryI18n;
}

export const NO_OPTIONS: PoolOptions = { country: [], state: [], city: [], asn: [], countryI18n: new Map() };

// States only make sense within a country, cities within a state.
export function facetsFor(f: PoolFilters): Facet[] {
  const facets: Facet[] = ["country", "asn"];
  if (f.country) facets.push("state");
  if (f.country && f.state) facets.push("city");
  return facets;
}

const FACETS: readonly Facet[] = ["country", "state", "city", "asn"];

function isFacet(v: unknown): v is Facet {
  return typeof v === "string" && (FACETS as readonly string[]).includes(v);
}

// The option lists from the answers of one round; facets not asked stay
// empty.
export function optionsFromAnswers(requested: readonly Facet[], answers: readonly unknown[]): PoolOptions {
  const out: PoolOptions = { country: [], state: [], city: [], asn: [], countryI18n: new Map() };
  const i18n = new Map<string, Record<string, string>>();
  answers.forEach((answer, i) => {
    const o = (answer ?? {}) as { facet?: unknown; items?: unknown };
    const facet = isFacet(o.facet) ? o.facet : requested[i];
    if (!facet) return;
    const seen = new Set<string>();
    for (const item of Array.isArray(o.items) ? o.items : []) {
      const it = (item ?? {}) as { value?: unknown; i18n?: unknown };
      const value = typeof it.value === "string" ? it.value.trim() : it.value === undefined || it.value === null ? "" : String(it.value).trim();
      if (!value || seen.has(value)) continue;
      seen.add(value);
      if (facet === "country" && it.i18n !== null && typeof it.i18n === "object") {
        i18n.set(value, it.i18n as Record<string, string>);
      }
    }
    out[facet] = [...seen];
  });
  out.countryI18n = i18n;
  return out;
}

// The filter options, asked again whenever a filter changes; only the newest
// round applies. A failure keeps the lists shown before.
export function usePoolOptions(filters: PoolFilters, showToast: ShowToast) {
  const { t } = useTranslation();
  const [options, setOptions] = useState<PoolOptions>(NO_OPTIONS);
  const [loading, setLoading] = useState(false);
  const seq = useRef(0);
  const tRef = useRef(t);
  tRef.current = t;
  const toastRef = useRef(showToast);
  toastRef.current = showToast;

  useEffect(() => {
    const mine = ++seq.current;
    const f = normaliseFilters(filters);
    const facets = facetsFor(f);
    setLoading(true);
    Promise.all(facets.map((facet) => queryIPPoolOptions({ facet, ...f }))).then(
      (answers) => {
        if (mine === seq.current) setOptions(optionsFromAnswers(facets, answers));
      },
      (e: unknown) => {
        if (mine !== seq.current) return;
        const msg = failureMessage(e);
        const base = tRef.current("ipPool.optionsFetchFailed");
        toastRef.current("error", msg ? `${base}: ${msg}` : base);
      },
    ).finally(() => {
      if (mine === seq.current) setLoading(false);
    });
    return () => {
      // A page that has gone applies nothing more.
      if (mine === seq.current) seq.current++;
    };
  }, [filters.country, filters.state, filters.city, filters.asn]);

  return { options, loading };
}
