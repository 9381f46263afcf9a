// Exercises the page bridge from a real web view and reports what it saw.
const results = {};
const bridge = window.__OVFW__;

const mode = await bridge.invoke("mode");
if (mode === "elsewhere") {
  // Another page on a local address, which the guard lets into the window.
  location.href = `http://127.0.0.1:${await bridge.invoke("peer_port")}/page`;
  throw new Error("elsewhere mode ends here");
}
if (mode === "links") {
  // Two outside links for a person (the test) to click: one that asks for a new
  // window, one clicked with Ctrl held.
  document.body.innerHTML =
    '<a id="blank" href="https://outside.example/blank" target="_blank" style="position:fixed;left:0;top:0;width:300px;height:100px;display:block;background:#246">blank</a>' +
    '<a id="plain" href="https://outside.example/ctrl" style="position:fixed;left:0;top:200px;width:300px;height:100px;display:block;background:#642">ctrl</a>';
  await bridge.invoke("report", { ready: true });
  setInterval(() => bridge.invoke("report", { href: location.href }), 500);
  throw new Error("links mode ends here");
}
if (mode === "restart") {
  const stage = await bridge.invoke("restart_stage");
  if (stage === "first") {
    await bridge.invoke("plugin:process|restart");
  } else {
    // Give whatever the first image left a moment to end, then look for it.
    await new Promise((r) => setTimeout(r, 1000));
    await bridge.invoke("done", { stage, leftovers: await bridge.invoke("leftovers") });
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
// Mail links that would open a new window go to the opener's command (which this page
// is not granted); web links are left to the engine and its navigation guard, and so
// are ordinary links.
function clickLink(href, target, init) {
  const a = document.createElement("a");
  a.href = href;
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
const web = "https://outside.example/link", mail = "mailto:someone@outside.example";
results.links = {
  blank: clickLink(web, "_blank", {}),
  ctrl: clickLink(web, "", { ctrlKey: true }),
  plain: clickLink(web, "", {}),
  mailBlank: clickLink(mail, "_blank", {}),
  mailShift: clickLink(mail, "", { shiftKey: true }),
};
await bridge.invoke("report", results);
document.getElementById("state").textContent = "reported";
// An outside address must not load here; the shell hands it to the browser.
location.href = "https://outside.example/page?q=1";
setTimeout(() => {
  bridge.invoke("done", { href: location.href });
}, 1500);
