// Bundles the server: `node build.mjs [entry file]` (default dist/main.js; the staging step
// passes its own). The entry file is small and opens the port; the rest of the application
// is split into chunks/ beside it, loaded once the port is open (and the agent only when
// first used). better-sqlite3 stays external (a native addon): it is the one package the
// bundle needs at run time, from a node_modules folder beside or above it.
import fs from 'node:fs';
import path from 'node:path';
import { build } from 'esbuild';

const entry = path.resolve(process.argv[2] ?? 'dist/main.js');
const outdir = path.dirname(entry);
const ext = path.extname(entry);
// Chunk names carry a content hash: old ones are removed so no stale file lingers.
fs.rmSync(path.join(outdir, 'chunks'), { recursive: true, force: true });

await build({
  entryPoints: { [path.basename(entry, ext)]: 'src/main.ts' },
  outdir,
  outExtension: { '.js': ext || '.js' },
  chunkNames: 'chunks/[name]-[hash]',
  bundle: true,
  splitting: true,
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
