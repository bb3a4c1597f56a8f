import SearchIcon from "@mui/icons-material/Search";
import Autocomplete from "@mui/material/Autocomplete";
import FormControl from "@mui/material/FormControl";
import InputAdornment from "@mui/material/InputAdornment";
import InputLabel from "@mui/material/InputLabel";
import MenuItem from "@mui/material/MenuItem";
import Select from "@mui/material/Select";
import TextField from "@mui/material/TextField";
import { useTranslation } from "react-i18next";
import FilterBar from "../../../components/FilterBar";
import { RegionOption } from "../../../components/RegionFlag";
import { matchesCountry, type CountryOption } from "../countryOptions";
import type { StatusFilter } from "../useMyIPsList";

export default function MyIPsFilterBar({
  status,
  exitIp,
  country,
  countries,
  onStatus,
  onExitIp,
  onCountry,
  onReset,
  onSearch,
}: {
  status: StatusFilter;
  exitIp: string;
  country: string;
  countries: readonly CountryOption[];
  onStatus: (v: StatusFilter) => void;
  onExitIp: (v: string) => void;
  onCountry: (code: string) => void;
  onReset: () => void;
  onSearch: () => void;
}) {
  const { t } = useTranslation();
  const chosen = countries.find((c) => c.code === country) ?? (country ? { code: country, label: country } : null);

  return (
    <FilterBar onReset={onReset} onSearch={onSearch}>
      <FormControl size="small" sx={{ minWidth: 150 }}>
        <InputLabel id="my-ips-status">{t("myIps.status")}</InputLabel>
        <Select
          labelId="my-ips-status"
          label={t("myIps.status")}
          value={status}
          onChange={(e) => onStatus(e.target.value as StatusFilter)}
          data-testid="my-ips-status"
        >
          <MenuItem value="all">{t("myIps.all")}</MenuItem>
          <MenuItem value="online">{t("myIps.online")}</MenuItem>
          <MenuItem value="offline">{t("myIps.offline")}</MenuItem>
        </Select>
      </FormControl>
      <TextField
        size="small"
        label={t("myIps.exitIp")}
        placeholder="1.2.3.4"
        value={exitIp}
        onChange={(e) => onExitIp(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") onSearch();
        }}
        sx={{ flex: 1 }}
        slotProps={{
          input: {
            startAdornment: (
              <InputAdornment position="start">
                <SearchIcon fontSize="small" />
              </InputAdornment>
            ),
          },
        }}
      />
      <Autocomplete
        size="small"
        sx={{ flex: 1, minWidth: 220 }}
        options={countries as CountryOption[]}
        value={chosen}
        onChange={(_e, v) => onCountry(v?.code ?? "")}
        getOptionLabel={(o) => o.label}
        isOptionEqualToValue={(a, b) => a.code === b.code}
        filterOptions={(options, state) => options.filter((o) => matchesCountry(o, state.inputValue))}
        renderOption={(props, o) => {
          const { key, ...rest } = props as typeof props & { key: string };
          return (
            <li key={key} {...rest}>
              <RegionOption code={o.code} label={o.label} caption={o.code} flag={o.code.length === 2} />
            </li>
          );
        }}
        renderInput={(params) => (
          <TextField {...params} label={t("myIps.filterCountry")} placeholder={country ? undefined : t("ipPool.all")} />
        )}
      />
    </FilterBar>
  );
}
