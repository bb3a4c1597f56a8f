import Autocomplete from "@mui/material/Autocomplete";
import CircularProgress from "@mui/material/CircularProgress";
import TextField from "@mui/material/TextField";
import type { ReactNode } from "react";

// One filter of the pool: a pick among the option values, with a spinner
// while they load. The empty value means "all".
export default function FilterPicker({
  label,
  placeholder,
  value,
  options,
  loading,
  disabled,
  optionLabel,
  renderOption,
  onChange,
  testId,
}: {
  label: string;
  placeholder?: string;
  value: string;
  options: readonly string[];
  loading: boolean;
  disabled?: boolean;
  optionLabel: (value: string) => string;
  renderOption?: (value: string) => ReactNode;
  onChange: (value: string) => void;
  testId: string;
}) {
  return (
    <Autocomplete
      data-testid={testId}
      size="small"
      options={options as string[]}
      value={value || null}
      disabled={disabled}
      onChange={(_e, v) => onChange(v ?? "")}
      getOptionLabel={optionLabel}
      isOptionEqualToValue={(a, b) => a === b}
      renderOption={(props, option) => {
        const { key, ...rest } = props as typeof props & { key: string };
        return (
          <li key={key} {...rest}>
            {renderOption ? renderOption(option) : optionLabel(option)}
          </li>
        );
      }}
      sx={{ minWidth: 180, flex: 1 }}
      renderInput={(params) => (
        <TextField
          {...params}
          label={label}
          placeholder={value ? undefined : placeholder}
          slotProps={{
            ...params.slotProps,
            input: {
              ...params.slotProps.input,
              endAdornment: (
                <>
                  {loading && <CircularProgress size={16} aria-hidden sx={{ mr: 1 }} />}
                  {params.slotProps.input.endAdornment}
                </>
              ),
            },
          }}
        />
      )}
    />
  );
}
