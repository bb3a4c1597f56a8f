// camelCase views of the program's snake_case records. Missing or null values
// take the default: 0 for numbers, "" for texts, false for flags.

import { first, flag, list, num, record, text } from "./fields";

export interface Balance {
  surplus: number;
  used: number;
  allAmount: number;
}

export function toBalance(v: unknown): Balance {
  const o = record(v);
  return {
    surplus: num(first(o, "rrp_ip_surplus", "surplus")),
    used: num(first(o, "rrp_ip_used", "used")),
    allAmount: num(first(o, "rrp_ip_all_amount", "all_amount", "allAmount")),
  };
}

export interface LocalNetwork {
  ip: string;
  country: string;
  countryCode: string;
  eligible: boolean;
  notEligibleReason: string;
  source: string;
}

export const EMPTY_LOCAL_NETWORK: LocalNetwork = {
  ip: "",
  country: "",
  countryCode: "",
  eligible: true,
  notEligibleReason: "",
  source: "",
};

export function toLocalNetwork(v: unknown): LocalNetwork {
  const o = record(v);
  return {
    ip: text(o.ip),
    country: text(o.country),
    countryCode: text(o.country_code),
    // Only an explicit false makes the network not eligible.
    eligible: o.eligible !== false,
    notEligibleReason: text(o.not_eligible_reason),
    source: text(o.source),
  };
}

export interface SettingsNetwork {
  mode: string;
  interfaceId: string;
  name: string;
  ipv4: string;
  subnetMask: string;
  gateway: string;
}

export interface Settings {
  startPort: number;
  portCount: number;
  network: SettingsNetwork;
}

export function toSettings(v: unknown): Settings {
  const o = record(v);
  const n = record(o.network);
  return {
    startPort: num(first(o, "start_port", "startPort"), 10000),
    portCount: num(first(o, "port_count", "portCount"), 1000),
    network: {
      mode: text(first(n, "mode") ?? first(o, "network_mode"), "auto"),
      interfaceId: text(first(n, "interface_id", "interfaceId") ?? first(o, "network_interface_id")),
      name: text(first(n, "name") ?? first(o, "network_name")),
      ipv4: text(first(n, "ipv4") ?? first(o, "network_ipv4")),
      subnetMask: text(first(n, "subnet_mask", "subnetMask") ?? first(o, "network_subnet_mask")),
      gateway: text(first(n, "gateway") ?? first(o, "network_gateway")),
    },
  };
}

export interface MyIPRow {
  id: number;
  session: string;
  showIp: string;
  country: string;
  countryShort: string;
  state: string;
  city: string;
  isp: string;
  createdAt: number;
  expireAt: number;
  isOnline: boolean;
}

export function toMyIPRow(v: unknown): MyIPRow {
  const o = record(v);
  return {
    id: num(o.id),
    session: text(o.session),
    showIp: text(o.show_ip),
    country: text(o.country),
    countryShort: text(o.country_short),
    state: text(o.state),
    city: text(o.city),
    isp: text(o.isp),
    createdAt: num(o.created_at),
    expireAt: num(o.expire_at),
    isOnline: flag(o.is_online),
  };
}

export interface MyIPPage {
  total: number;
  totalSum: string;
  totalAll: number;
  page: number;
  pageSize: number;
  results: MyIPRow[];
}

export function toMyIPPage(v: unknown): MyIPPage {
  const o = record(v);
  return {
    total: num(o.total),
    totalSum: text(o.total_sum),
    totalAll: num(o.total_all),
    page: num(o.page, 1),
    pageSize: num(o.page_size),
    results: list(o.results).map(toMyIPRow),
  };
}

export interface Program {
  id: string;
  name: string;
  exePath: string;
  fileName: string;
  iconBase64: string;
  addedAt: number;
}

export function toProgram(v: unknown): Program {
  const o = record(v);
  const exePath = text(o.exe_path);
  return {
    id: text(o.id),
    name: text(o.name),
    exePath,
    fileName: exePath.split(/[\\/]/).pop() ?? "",
    iconBase64: text(o.icon_base64),
    addedAt: num(o.added_at),
  };
}

// The program's icon as an image source; "" when it has none.
export function programIconSrc(p: Pick<Program, "iconBase64">): string {
  return p.iconBase64 ? `data:image/png;base64,${p.iconBase64}` : "";
}

export interface ProgramRun {
  id: string;
  programId: string;
  programName: string;
  exePath: string;
  pid: number;
  proxyServer: string;
  source: string;
  session: string;
  exitIp: string;
  exitCountry: string;
  localIp: string;
  localPort: number;
  startedAt: number;
}

export function toProgramRun(v: unknown): ProgramRun {
  const o = record(v);
  return {
    id: text(o.id),
    programId: text(o.program_id),
    programName: text(o.program_name),
    exePath: text(o.exe_path),
    pid: num(o.pid),
    proxyServer: text(o.proxy_server),
    source: text(o.source),
    session: text(o.session),
    exitIp: text(o.exit_ip),
    exitCountry: text(o.exit_country),
    localIp: text(o.local_ip),
    localPort: num(o.local_port),
    startedAt: num(o.started_at),
  };
}

export interface Forward {
  session: string;
  localIp: string;
  localPort: number;
  exitIp: string;
  country: string;
  state: string;
  city: string;
  listening: boolean;
  upstreamOk: boolean;
  inUse: boolean;
  latencyMs: number;
}

export function toForward(v: unknown): Forward {
  const o = record(v);
  return {
    session: text(o.session),
    localIp: text(o.local_ip),
    localPort: num(o.local_port),
    exitIp: text(o.exit_ip),
    country: text(o.country),
    state: text(o.state),
    city: text(o.city),
    listening: flag(o.listening),
    upstreamOk: flag(o.upstream_ok),
    inUse: flag(o.in_use),
    latencyMs: num(o.latency_ms),
  };
}

export interface DetectedPorts {
  startPort: number;
  endPort: number;
  availablePorts: number[];
}

export function toDetectedPorts(v: unknown): DetectedPorts {
  const o = record(v);
  return {
    startPort: num(o.start_port),
    endPort: num(o.end_port),
    availablePorts: list(o.available_ports).map((p) => num(p)),
  };
}

export interface SessionInfo {
  authenticated: boolean;
  expire: number;
  email: string;
  username: string;
}

export function toSessionInfo(v: unknown): SessionInfo {
  const o = record(v);
  return {
    authenticated: o.authenticated === true,
    expire: num(o.expire),
    email: text(o.email),
    username: text(o.username),
  };
}

// A stored record the program could not read and set aside under a backup
// key of the same file (TakeStoreNotices).
export interface StoreNotice {
  file: string;
  bucket: string;
  key: string;
  backupKey: string;
  setAsideAt: number;
}

export function toStoreNotice(v: unknown): StoreNotice {
  const o = record(v);
  return {
    file: text(o.file),
    bucket: text(o.bucket),
    key: text(o.key),
    backupKey: text(o.backup_key),
    setAsideAt: num(o.set_aside_at),
  };
}
