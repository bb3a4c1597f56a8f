import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import ListPage, { RefreshButton } from "../../../components/ListPage";
import { useKeyedToast } from "../../../components/Toast";
import { fetchMyIPCountries, type CountryEntry } from "../api/countries";
import { countryOptions } from "../countryOptions";
import type { MyIPRow } from "../myIpRows";
import { suggestedPort, useMyIPForward } from "../useMyIPForward";
import { NO_QUERY, queryFromInputs, useMyIPsList, type StatusFilter } from "../useMyIPsList";
import MyIPContextMenu, { type MyIPMenuState } from "./MyIPContextMenu";
import MyIPDetailsDialog from "./MyIPDetailsDialog";
import MyIPForwardDialog from "./MyIPForwardDialog";
import MyIPsFilterBar from "./MyIPsFilterBar";
import MyIPsTable from "./MyIPsTable";

export default function MyIPsPage() {
  const { t, i18n } = useTranslation();
  const language = i18n.language;
  const toast = useKeyedToast();
  const { showToast } = toast;

  const scrollerRef = useRef<HTMLDivElement | null>(null);
  const list = useMyIPsList(scrollerRef, showToast);
  const rowsRef = useRef(list.rows);
  rowsRef.current = list.rows;

  const [status, setStatus] = useState<StatusFilter>("all");
  const [exitIp, setExitIp] = useState("");
  const [country, setCountry] = useState("");
  const [countries, setCountries] = useState<CountryEntry[]>([]);
  const inputsRef = useRef({ status, exitIp, country });
  inputsRef.current = { status, exitIp, country };

  const [menu, setMenu] = useState<MyIPMenuState | null>(null);
  const [detailsRow, setDetailsRow] = useState<MyIPRow | null>(null);
  const [detailsPort, setDetailsPort] = useState("");
  const [forwardRow, setForwardRow] = useState<MyIPRow | null>(null);
  const [forwardPort, setForwardPort] = useState("");
  const [forwarding, setForwarding] = useState(false);

  const reload = useCallback(() => void list.load(), [list.load]);
  const createForward = useMyIPForward(() => rowsRef.current, showToast, reload);

  // On entry and with every language: the countries in that language, and
  // the list for what the inputs hold.
  useEffect(() => {
    let alive = true;
    fetchMyIPCountries(language).then(
      (c) => alive && setCountries(c),
      () => alive && setCountries([]),
    );
    const { status: s, exitIp: ip, country: c } = inputsRef.current;
    void list.load(queryFromInputs(s, ip, c));
    return () => {
      alive = false;
    };
  }, [language]);

  const options = useMemo(() => countryOptions(countries, list.rows, language), [countries, list.rows, language]);

  // An open forward dialog with an empty port offers the smallest free one.
  const forwardRowId = forwardRow?.id;
  useEffect(() => {
    if (!forwardRowId || forwardPort !== "") return;
    let alive = true;
    void suggestedPort().then((p) => {
      if (alive && p) setForwardPort((cur) => (cur === "" ? p : cur));
    });
    return () => {
      alive = false;
    };
  }, [forwardRowId, forwardPort === ""]);

  const openDetails = useCallback((row: MyIPRow) => {
    setDetailsRow(row);
    setDetailsPort("");
    if (row.boundForwards.length === 0) {
      void suggestedPort().then((p) => setDetailsPort((cur) => (cur === "" ? p : cur)));
    }
  }, []);

  const openForward = useCallback(
    (row: MyIPRow) => {
      if (!row.session || !row.exitIp) return showToast("error", t("myIps.forwardInvalidSource"));
      setForwardPort("");
      setForwardRow(row);
    },
    [showToast, t],
  );

  const openMenu = useCallback((row: MyIPRow, x: number, y: number) => setMenu({ row, x, y }), []);

  const forwardFromDialog = async () => {
    if (!forwardRow || forwarding) return;
    setForwarding(true);
    const ok = await createForward(forwardRow, forwardPort);
    setForwarding(false);
    if (ok) {
      setForwardRow(null);
      setForwardPort("");
    }
  };

  const forwardFromDetails = () => {
    if (!detailsRow) return;
    const row = detailsRow;
    const input = detailsPort;
    // The dialog goes at once; the outcome comes as a toast.
    setDetailsRow(null);
    void createForward(row, input);
  };

  const search = () => void list.load(queryFromInputs(status, exitIp, country));
  const reset = () => {
    setStatus("all");
    setExitIp("");
    setCountry("");
    void list.load(NO_QUERY);
  };

  const busy = list.loading || list.loadingMore;

  return (
    <ListPage
      title={t("myIps.title")}
      subtitle={`${t("myIps.subtitle")} • ${list.rows.length} IPs`}
      subtitleTestId="my-ips-subtitle"
      toast={toast}
      closableToast
      actions={<RefreshButton busy={busy} label={t("myIps.refresh")} onClick={reload} />}
    >
      <MyIPsFilterBar
        status={status}
        exitIp={exitIp}
        country={country}
        countries={options}
        onStatus={setStatus}
        onExitIp={setExitIp}
        onCountry={setCountry}
        onReset={reset}
        onSearch={search}
      />

      <MyIPsTable
        rows={list.rows}
        enableScroll={list.paging.enableScroll}
        hasMore={list.paging.hasMore}
        loadingMore={list.loadingMore}
        scrollerRef={scrollerRef}
        onScroll={list.onScroll}
        onOpen={openDetails}
        onMenu={openMenu}
      />

      <MyIPContextMenu menu={menu} onDetails={openDetails} onForward={openForward} onClose={() => setMenu(null)} />

      <MyIPDetailsDialog
        row={detailsRow}
        portInput={detailsPort}
        onPortInput={setDetailsPort}
        onForward={forwardFromDetails}
        onClose={() => setDetailsRow(null)}
      />

      <MyIPForwardDialog
        row={forwardRow}
        portInput={forwardPort}
        busy={forwarding}
        onPortInput={setForwardPort}
        onForward={forwardFromDialog}
        onClose={() => setForwardRow(null)}
      />
    </ListPage>
  );
}
