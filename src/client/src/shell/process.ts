// Page side of the shell's process-control facility.
import { invoke } from './bridge';

/** Ends the application and starts it again. */
export async function relaunch(): Promise<void> {
  await invoke('plugin:process|restart');
}

/** Ends the application with `code`. */
export async function exit(code = 0): Promise<void> {
  await invoke('plugin:process|exit', { code });
}
