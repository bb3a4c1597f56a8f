import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import FilterBar from "../../../components/FilterBar";
import { RegionOption } from "../../../components/RegionFlag";
import type { PoolFilters } from "../poolRows";
import { countryDisplayName, countryLabel, orderAsns, orderCountries, orderTexts } from "../regions";
import type { PoolOptions } from "../usePoolOptions";
import FilterPicker from "./FilterPicker";

export default function PoolFilterBar({
  filters,
  options,
  loading,
  onChange,
  onReset,
  onSearch,
}: {
  filters: PoolFilters;
  options: PoolOptions;
  loading: boolean;
  onChange: (next: PoolFilters) => void;
  onReset: () => void;
  onSearch: () => void;
}) {
  const { t, i18n } = useTranslation();
  const language = i18n.language;
  const i18nNames = options.countryI18n;

  const countries = useMemo(
    () => orderCountries(options.country, i18nNames, language, filters.country),
    [options.country, i18nNames, language, filters.country],
  );
  const states = useMemo(() => orderTexts(options.state, language, filters.state), [options.state, language, filters.state]);
  const cities = useMemo(() => orderTexts(options.city, language, filters.city), [options.city, language, filters.city]);
  const asns = useMemo(() => orderAsns(options.asn, filters.asn), [options.asn, filters.asn]);

  const countryOption = (code: string) => {
    const name = countryDisplayName(code, i18nNames, language);
    return <RegionOption code={code} label={name || code} caption={name ? code : undefined} />;
  };

  return (
    <FilterBar onReset={onReset} onSearch={onSearch}>
      <FilterPicker
        testId="pool-filter-country"
        label={t("ipPool.filterCountry")}
        placeholder={t("ipPool.all")}
        value={filters.country}
        options={countries}
        loading={loading}
        optionLabel={(code) => countryLabel(code, i18nNames, language)}
        renderOption={countryOption}
        // A new country has other states and cities.
        onChange={(country) => onChange({ ...filters, country, state: "", city: "" })}
      />
      <FilterPicker
        testId="pool-filter-state"
        label={t("ipPool.filterState")}
        value={filters.state}
        options={states}
        loading={loading}
        disabled={!filters.country}
        optionLabel={(v) => v}
        onChange={(state) => onChange({ ...filters, state, city: "" })}
      />
      <FilterPicker
        testId="pool-filter-city"
        label={t("ipPool.filterCity")}
        value={filters.city}
        options={cities}
        loading={loading}
        disabled={!filters.country || !filters.state}
        optionLabel={(v) => v}
        onChange={(city) => onChange({ ...filters, city })}
      />
      <FilterPicker
        testId="pool-filter-asn"
        label={t("ipPool.filterASN")}
        placeholder={t("ipPool.all")}
        value={filters.asn}
        options={asns}
        loading={loading}
        optionLabel={(v) => `AS${v}`}
        onChange={(asn) => onChange({ ...filters, asn })}
      />
    </FilterBar>
  );
}
