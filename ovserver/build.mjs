// Bundles the server into one ESM file; better-sqlite3 stays external (native addon).
// `node build.mjs [outfile]` — the staging step passes its own output path.
import { build } from 'esbuild';

const outfile = process.argv[2] ?? 'dist/main.js';

await build({
  entryPoints: ['src/main.ts'],
  outfile,
  bundle: true,
  platform: 'node',
  target: 'node20',
  format: 'esm',
  external: ['better-sqlite3'],
  sourcemap: process.argv[2] ? false : 'linked',
  legalComments: 'none',
  logLevel: 'warning',
  // Bundled CommonJS dependencies call require(); give them one.
  banner: {
    js: "import { createRequire as __ovCreateRequire } from 'node:module'; const require = __ovCreateRequire(import.meta.url);",
  },
});
