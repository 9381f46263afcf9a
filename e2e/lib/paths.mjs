import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const REPO_ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const DIST_DIR = path.join(REPO_ROOT, 'src', 'client', 'dist-renderer');
export const ARTIFACTS_DIR = path.join(REPO_ROOT, 'e2e', 'artifacts');
