// Country names for the pool's filter: the service's own i18n names first,
// then a built-in table of regions whose names come from the browser's
// Intl.DisplayNames in English, Simplified and Traditional Chinese.

export type NameLanguage = "en-US" | "zh-CN" | "zh-TW";

const TABLE_LANGUAGES: readonly NameLanguage[] = ["en-US", "zh-CN", "zh-TW"];

// The regions the pool is known to cover.
export const REGION_CODES: readonly string[] = (
  "CR ID VI BW AX CH CL TC TH NP SE UG VN AL BA BI ET MZ NG AM HT TM MO AE BZ GH NL US PE SO BR PG RW SX AI " +
  "MK KG SZ LR JE SL PR GB AD IS KW LB MG SC SN QA JO YE UY NE AU SI WS AZ BS DO IQ DZ LS GQ KY BM CD SA BT " +
  "LV RO CM NI GR PA SR GE AO PL IE ES TR PY GU CW TJ BE EG KN GF SM MW BB IM FI BF TG LA PH NO UZ TN CG LU " +
  "GG LC PM SG CI MN HR PF TW IN ZA KZ MM MA ZW CZ RS PK GP IR DJ IT MX DM FR TT HU RU LK BH KE BQ ST CA UA " +
  "HN GI MC RE PT VC LY SD GT YT MQ LT MY HK TZ BJ GW BD SV ML DK IL GN MF JM CY EC GY KH MV OM ZM AT MD AW " +
  "VG EE CV GL BG GM SK ME PS NC MT DE JP CO BY MU MR AG BN BO AR MP NZ KR GA VE"
).split(" ");

// The long display names of these spell out their status ("Hong Kong SAR
// China"); the short ones are the usual names.
const SHORT_NAMED = new Set(["HK", "MO", "PS"]);

type RegionTable = ReadonlyMap<string, Readonly<Record<NameLanguage, string>>>;

let table: RegionTable | undefined;

function displayNames(language: NameLanguage, style: "long" | "short"): Intl.DisplayNames | undefined {
  try {
    return new Intl.DisplayNames([language], { type: "region", style });
  } catch {
    return undefined;
  }
}

function buildTable(): RegionTable {
  const names = TABLE_LANGUAGES.map((l) => ({
    language: l,
    long: displayNames(l, "long"),
    short: displayNames(l, "short"),
  }));
  const out = new Map<string, Record<NameLanguage, string>>();
  for (const code of REGION_CODES) {
    const entry = {} as Record<NameLanguage, string>;
    for (const n of names) {
      const dn = SHORT_NAMED.has(code) ? (n.short ?? n.long) : n.long;
      let name = "";
      try {
        name = dn?.of(code) ?? "";
      } catch {
        name = "";
      }
      // Without the data the engine answers with the code itself.
      entry[n.language] = name && name !== code ? name : "";
    }
    out.set(code, entry);
  }
  return out;
}

function regionTable(): RegionTable {
  table ??= buildTable();
  return table;
}

// The built-in name of a code in a table language; "" when unknown.
export function tableName(code: string, language: NameLanguage): string {
  return regionTable().get(code.toUpperCase())?.[language] ?? "";
}

// The name key of the options' i18n objects and of the table for a UI
// language: English is looked up as "en-US".
export function nameLanguage(uiLanguage: string): string {
  return uiLanguage === "en" ? "en-US" : uiLanguage;
}

function isTableLanguage(l: string): l is NameLanguage {
  return (TABLE_LANGUAGES as readonly string[]).includes(l);
}

// code → (language tag → name), as the options of the country facet carry.
export type CountryI18n = ReadonlyMap<string, Readonly<Record<string, string>>>;

function optionName(code: string, i18n: CountryI18n, lang: string): string {
  const v = i18n.get(code)?.[lang];
  return typeof v === "string" ? v.trim() : "";
}

// The name a country is sorted by: the options' name, else the table's,
// else the code.
export function countrySortName(code: string, i18n: CountryI18n, uiLanguage: string): string {
  const lang = nameLanguage(uiLanguage);
  return optionName(code, i18n, lang) || (isTableLanguage(lang) ? tableName(code, lang) : "") || code;
}

// The name shown for a country, "" when none is known.
export function countryDisplayName(code: string, i18n: CountryI18n, uiLanguage: string): string {
  const lang = nameLanguage(uiLanguage);
  return optionName(code, i18n, lang) || (isTableLanguage(lang) ? tableName(code, lang) : "") || tableName(code, "en-US");
}

// "Japan (JP)", or the code alone when no name is known.
export function countryLabel(code: string, i18n: CountryI18n, uiLanguage: string): string {
  const name = countryDisplayName(code, i18n, uiLanguage);
  return name && name !== code ? `${name} (${code})` : code;
}

function compareText(language: string) {
  return (a: string, b: string) => a.localeCompare(b, language);
}

// A chosen value that the options lack still shows, in front.
function chosenFirst(sorted: string[], chosen: string): string[] {
  return chosen && !sorted.includes(chosen) ? [chosen, ...sorted] : sorted;
}

export function orderCountries(codes: readonly string[], i18n: CountryI18n, uiLanguage: string, chosen = ""): string[] {
  const cmp = compareText(uiLanguage);
  const named = codes.map((code) => ({ code, name: countrySortName(code, i18n, uiLanguage) }));
  named.sort((a, b) => cmp(a.name, b.name));
  return chosenFirst(
    named.map((n) => n.code),
    chosen,
  );
}

export function orderTexts(values: readonly string[], uiLanguage: string, chosen = ""): string[] {
  return chosenFirst([...values].sort(compareText(uiLanguage)), chosen);
}

const NUMBER = /^\d+$/;

// ASNs numerically; anything that is not a number as text.
export function orderAsns(values: readonly string[], chosen = ""): string[] {
  const sorted = [...values].sort((a, b) =>
    NUMBER.test(a) && NUMBER.test(b) ? Number(a) - Number(b) : a.localeCompare(b),
  );
  return chosenFirst(sorted, chosen);
}
