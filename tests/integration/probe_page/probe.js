// Exercises the page bridge from a real web view and reports what it saw.
const results = {};
const bridge = window.__OVFW__;

if ((await bridge.invoke("mode")) === "restart") {
  const stage = await bridge.invoke("restart_stage");
  if (stage === "first") {
    await bridge.invoke("plugin:process|restart");
  } else {
    await bridge.invoke("done", { stage });
  }
  throw new Error("restart mode ends here");
}

results.bridge = typeof bridge;
results.frozen = Object.isFrozen(bridge);
results.replaceable = (() => {
  try { window.__OVFW__ = null; } catch (e) { /* strict module code throws */ }
  return window.__OVFW__ !== bridge;
})();

async function outcome(promise) {
  try { return { ok: await promise }; } catch (e) { return { err: e }; }
}

results.echo = await outcome(bridge.invoke("echo", { a: 1, s: "文字" }));
results.noArgs = await outcome(bridge.invoke("echo"));
results.unknown = await outcome(bridge.invoke("nope"));
results.refused = await outcome(bridge.invoke("plugin:demo|forbidden"));
const messages = [];
const channel = new bridge.Channel((m) => messages.push(m));
results.stream = await outcome(bridge.invoke("plugin:demo|stream", { onEvent: channel }));
await new Promise((r) => setTimeout(r, 100));
results.messages = messages;
results.dialog = await outcome(bridge.invoke("plugin:demo|dialog"));
results.missing = (await fetch("/missing.js")).status;
// Loopback back end from the private scheme: a request with a custom header (CORS
// preflight) and a WebSocket.
const port = await bridge.invoke("peer_port");
try {
  const reply = await fetch(`http://127.0.0.1:${port}/api/ping`, {
    headers: { "x-ov-token": "probe-token", "Content-Type": "application/json" },
  });
  results.loopbackFetch = (await reply.json()).data;
} catch (e) {
  results.loopbackFetch = String(e);
}
results.websocket = await new Promise((resolve) => {
  const ws = new WebSocket(`ws://127.0.0.1:${port}/ws`);
  ws.onopen = () => { ws.close(); resolve("open"); };
  ws.onerror = () => resolve("error");
  setTimeout(() => resolve("timeout"), 5000);
});
results.moduleLoaded = true;
// Links that would open a new window go to the opener's command (which this page is
// not granted), never to the engine; ordinary links are left alone.
function clickLink(target, init) {
  const a = document.createElement("a");
  a.href = "https://outside.example/link";
  if (target) a.target = target;
  document.body.appendChild(a);
  const ev = new MouseEvent("click", { bubbles: true, cancelable: true, ...init });
  // A click that reaches the page's own listeners was not taken by the opener; the
  // listener also keeps an ordinary link from navigating the probe away.
  let reachedPage = false;
  const watch = (e) => { reachedPage = true; e.preventDefault(); };
  window.addEventListener("click", watch);
  a.dispatchEvent(ev);
  window.removeEventListener("click", watch);
  a.remove();
  return !reachedPage && ev.defaultPrevented;
}
results.links = {
  blank: clickLink("_blank", {}),
  ctrl: clickLink("", { ctrlKey: true }),
  shift: clickLink("", { shiftKey: true }),
  plain: clickLink("", {}),
};
await bridge.invoke("report", results);
document.getElementById("state").textContent = "reported";
// An outside address must not load here; the shell hands it to the browser.
location.href = "https://outside.example/page?q=1";
setTimeout(() => {
  bridge.invoke("done", { href: location.href });
}, 1500);
