import type Database from 'better-sqlite3';
import type { ServerConfig } from './config.js';

export type { ServerConfig } from './config.js';

export type ServerEvent = 'batch:updated' | 'batch:deleted' | 'job:updated' | 'clip:updated';

/** What every route module and service gets: storage, settings, the event channel and the log. */
export interface AppContext {
  db: Database.Database;
  config: ServerConfig;
  emit(event: ServerEvent, payload: unknown): void;
  log(line: string): void;
  /** Time multiplier for simulated work; tests set it high so timers finish quickly. */
  speed: number;
}
