// A player's error says only that its media would not load, not why: whether the back end
// still holds the file is asked of the back end itself.

/** True when the back end answers that the file behind a media URL does not exist. */
export async function isMediaFileMissing(url: string): Promise<boolean> {
  try {
    return (await fetch(url, { method: 'HEAD' })).status === 404;
  } catch {
    return false;
  }
}
