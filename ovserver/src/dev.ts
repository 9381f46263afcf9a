// Runs the server from source: `node --import tsx src/dev.ts [settingsDir]`.
import { main } from './main.js';

void main({ settingsDir: process.argv[2] ?? process.cwd() });
