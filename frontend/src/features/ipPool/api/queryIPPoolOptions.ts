import { callBackend } from "../../../lib/bridge";

export interface IPPoolOptionsQuery {
  facet?: string;
  country?: string;
  state?: string;
  city?: string;
  asn?: string;
}

export async function queryIPPoolOptions(q: IPPoolOptionsQuery = {}): Promise<unknown> {
  return callBackend("QueryIPPoolOptions", {
    facet: q.facet ?? "",
    country: q.country ?? "",
    state: q.state ?? "",
    city: q.city ?? "",
    asn: q.asn ?? "",
  });
}
