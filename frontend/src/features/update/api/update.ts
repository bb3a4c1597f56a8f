import { NO_AUTH, callBackend } from "../../../lib/bridge";
import { record, text } from "../../../lib/bridge/fields";

export interface UpdateInfo {
  app: string;
  platform: string;
  arch: string;
  currentVersion: string;
  latestVersion: string;
  hasUpdate: boolean;
  force: boolean;
  url: string;
}

export const NO_UPDATE: UpdateInfo = {
  app: "",
  platform: "",
  arch: "",
  currentVersion: "",
  latestVersion: "",
  hasUpdate: false,
  force: false,
  url: "",
};

export function toUpdateInfo(v: unknown): UpdateInfo {
  const o = record(v);
  return {
    app: text(o.app),
    platform: text(o.platform),
    arch: text(o.arch),
    currentVersion: text(o.current_version),
    latestVersion: text(o.latest_version),
    // Only an explicit true counts.
    hasUpdate: o.has_update === true,
    force: o.force === true,
    url: text(o.url),
  };
}

export async function checkUpdate(): Promise<UpdateInfo> {
  return toUpdateInfo(await callBackend("CheckUpdate", undefined, NO_AUTH));
}

export async function startUpdate(url?: string): Promise<void> {
  await callBackend("StartUpdate", { url: url ?? "" }, NO_AUTH);
}
