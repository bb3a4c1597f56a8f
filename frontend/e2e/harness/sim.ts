import { join } from "node:path";
import { Child } from "./process";
import { simPath } from "./paths";

// What the stand-in service's first line names.
export interface SimInfo {
  api: string;
  gateway: string;
  release: string;
  ca_file: string;
  manifest: string;
  geo: Record<string, string>;
}

export const DEMO_EMAIL = "demo@ostrel.test";
export const DEMO_PASSWORD = "ostrel-demo";

// ostrel-sim on loopback; `args` are its flags (e.g. --token-ttl 10).
export class Sim {
  private constructor(
    private readonly child: Child,
    readonly info: SimInfo,
  ) {}

  static async start(workDir: string, args: string[] = []): Promise<Sim> {
    const child = new Child(simPath(), ["--ca-file", join(workDir, "sim-ca.pem"), ...args], {
      env: { PATH: process.env.PATH ?? "/usr/bin:/bin" },
      logFile: join(workDir, "sim.log"),
    });
    try {
      const m = await child.waitForLine(/^\{.*\}$/, 15_000, "ostrel-sim");
      return new Sim(child, JSON.parse(m[0]) as SimInfo);
    } catch (e) {
      await child.stop();
      throw e;
    }
  }

  // The four geolocation addresses in the program's provider order.
  geoUrls(): string {
    const g = this.info.geo;
    return [g.ipinfo, g.ipapi, g.ipsb, g.ifconfig].join(",");
  }

  // An admin request under /__sim/.
  async admin(what: string, body?: unknown, method?: string): Promise<unknown> {
    const res = await fetch(`${this.info.api}/__sim/${what}`, {
      method: method ?? (body === undefined ? "GET" : "POST"),
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`sim admin ${what}: HTTP ${res.status} ${text}`);
    return text ? (JSON.parse(text) as unknown) : null;
  }

  stop(): Promise<void> {
    return this.child.stop();
  }
}
