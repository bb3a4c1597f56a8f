import { describe } from "vitest";
import { itSendsRequests, setupCallBridge } from "../../../test/bridgeCalls";
import * as api from "./queryIPPoolOptions";

const bridge = setupCallBridge();

describe("requests", () => {
  itSendsRequests(bridge, [
    [
      "queryIPPoolOptions",
      () => api.queryIPPoolOptions({ facet: "state", country: "US" }),
      "QueryIPPoolOptions",
      { facet: "state", country: "US", state: "", city: "", asn: "" },
    ],
  ]);
});
