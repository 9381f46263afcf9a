// Minimal page used until the real front-end is built: asks the shell for the back
// end's credentials (20 tries, 500 ms apart) and shows whether it got them. The values
// themselves are never shown.
(function () {
  var out = document.getElementById("creds");
  function show(state, text) {
    out.setAttribute("data-state", state);
    out.textContent = text;
  }
  if (!window.__OVFW__) {
    show("missing", "credentials: no shell bridge");
    return;
  }
  var tries = 0;
  function ask() {
    tries += 1;
    window.__OVFW__.invoke("local_api_credentials").then(function (creds) {
      if (creds && typeof creds.token === "string" && typeof creds.mediaKey === "string") {
        show("ok", "credentials: received (token " + creds.token.length + " chars, mediaKey " + creds.mediaKey.length + " chars)");
      } else if (tries < 20) {
        setTimeout(ask, 500);
      } else {
        show("missing", "credentials: none yet (null after " + tries + " tries)");
      }
    }, function (error) {
      show("missing", "credentials: error " + String(error));
    });
  }
  ask();
})();
