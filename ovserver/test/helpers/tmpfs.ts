// A small tmpfs of the server's own: mounted in a private mount namespace (as root) by the
// program that then becomes the server, so a test can fill the disk under it.
import { spawnSync } from 'node:child_process';

/** Why no tmpfs can be had here, or false when it can (a test's `skip` option). */
export function cannotMountTmpfs(): string | false {
  if (process.getuid?.() !== 0) return 'needs root to mount a tmpfs';
  const probe = spawnSync('unshare', ['-m', 'sh', '-c', 'mount -t tmpfs tmpfs /mnt'], { encoding: 'utf8' });
  return probe.status === 0 ? false : `no private mount namespace here: ${probe.stderr.trim()}`;
}

/**
 * A `wrap` for startServer: mounts a tmpfs of `size` (mount's form, "16m") on `mountPoint`,
 * makes its `workspace` folder, runs `prepare` (shell commands, the mount point in "$1"),
 * then becomes the server.
 */
export function onTmpfs(mountPoint: string, size: string, prepare = 'true') {
  return (command: string, args: string[]) => ({
    command: 'unshare',
    args: [
      '-m',
      'sh',
      '-c',
      `mount -t tmpfs -o size=${size} tmpfs "$1" && mkdir -p "$1/workspace" && { ${prepare}; } && shift && exec "$@"`,
      'sh',
      mountPoint,
      command,
      ...args,
    ],
  });
}
