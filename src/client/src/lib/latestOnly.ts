// Only the latest reply counts: requests that overlap are numbered, and a reply
// older than the one already applied is dropped. For loads inside React (useLatest)
// and outside it (the app policy's poll).

export interface LatestTicket {
  /** No newer reply was applied since this request was sent, nor were replies dropped. */
  wanted: () => boolean;
  /** Applies this reply when still wanted (older ones are dropped from now on); says whether it was. */
  take: () => boolean;
}

export interface LatestOnly {
  /** Numbers a request about to be sent. */
  issue: () => LatestTicket;
  /** Drops the replies to every request sent so far (a local change or another key took over). */
  dropAll: () => void;
}

export function latestOnly(): LatestOnly {
  let issued = 0;
  let applied = 0;
  return {
    issue: () => {
      const n = ++issued;
      const wanted = () => n > applied;
      return {
        wanted,
        take: () => {
          if (!wanted()) return false;
          applied = n;
          return true;
        },
      };
    },
    dropAll: () => {
      applied = issued;
    },
  };
}
