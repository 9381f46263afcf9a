'use strict';
// Started by the shell as `ovserver server/loader.js`; runs the bundled server that the
// build put beside this file. build-settings.json (the handshake key) sits here too.
const path = require('node:path');
const { pathToFileURL } = require('node:url');

import(pathToFileURL(path.join(__dirname, 'ovserver.mjs')).href)
  .then((m) => m.main({ settingsDir: __dirname }))
  .catch((e) => {
    process.stderr.write(`[ovserver] fatal: ${e && e.message ? e.message : e}\n`);
    process.exit(1);
  });
