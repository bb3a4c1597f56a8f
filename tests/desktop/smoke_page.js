// Run inside the program's page by the smoke hook (OSTREL_SMOKE_SCRIPT) as the
// body of an async function; what it returns is printed as "smoke: JSON".
const { App, runtime } = window.ostrel;
const out = { href: location.href, transport: window.ostrel.transport };

out.localNetwork = await App.GetLocalNetwork();
out.forwards = await App.ListForwards();
try {
  await App.ReleaseForward({ local_port: 1 });
  out.failure = "resolved";
} catch (e) {
  out.failureType = typeof e;
  out.failure = e;
}
try {
  await runtime.openExternal("file:///etc/passwd");
  out.openFile = "resolved";
} catch (e) {
  out.openFile = e;
}

// The handler itself, below the runtime: it takes JSON text only.
const post = (m) => window.webkit.messageHandlers.ostrel.postMessage(m).then(
  (v) => ["resolved", v],
  (e) => ["rejected", e.message],
);
out.notJson = await post("{");
out.notText = await post({ type: "call", method: "ListForwards" });
out.rawCall = await post(JSON.stringify({ type: "call", method: "ListForwards", arg: "" }));

// The web root: history routing, 404 for a missing file, types for fetch().
const route = await fetch("/forwards/recent");
out.route = [route.status, route.headers.get("content-type"), (await route.text()).includes('id="root"')];
const missing = await fetch("/assets/missing-file.js");
out.missing = [missing.status, missing.headers.get("content-type")];

// A bound method outside the facade, and the events of an update.
out.version = await App.GetAppVersion();
const stages = [];
const stop = runtime.on("updater:progress", (p) => stages.push(p.stage));
try {
  await App.StartUpdate({});
  out.update = "resolved";
} catch (e) {
  out.update = e;
}
for (let i = 0; i < 50 && stages.at(-1) !== "error"; i++) await new Promise((r) => setTimeout(r, 100));
stop();
out.stages = stages;

// Kept across runs of the program.
out.runsBefore = localStorage.getItem("smoke.runs");
localStorage.setItem("smoke.runs", String(Number(out.runsBefore ?? 0) + 1));

// The test resizes the window once it has taken its picture; then quit. The
// timer only ends a run whose test has gone away.
addEventListener("resize", () => runtime.quit(), { once: true });
setTimeout(() => runtime.quit(), 60000);
return out;
