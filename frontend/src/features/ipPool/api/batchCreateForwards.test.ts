import { describe } from "vitest";
import { itReadsViews, itSendsRequests, setupCallBridge } from "../../../test/bridgeCalls";
import * as api from "./batchCreateForwards";

const bridge = setupCallBridge();

describe("requests", () => {
  itSendsRequests(bridge, [
    [
      "batchCreateForwards",
      () => api.batchCreateForwards([{ session: "a", exitIp: "1.1.1.1", country: "US" }]),
      "BatchCreateForwards",
      { items: [{ session: "a", exit_ip: "1.1.1.1", country: "US", state: "", city: "", local_port: 0 }] },
    ],
  ]);
});

describe("views and their defaults", () => {
  itReadsViews(bridge, [
    [
      "batch result",
      "BatchCreateForwards",
      () => api.batchCreateForwards([]),
      { success: [], failed: [{ port: "10002", reason: "busy" }, {}] },
      { success: [], failed: [{ port: 10002, reason: "busy" }, { port: 0, reason: "" }] },
    ],
  ]);
});
