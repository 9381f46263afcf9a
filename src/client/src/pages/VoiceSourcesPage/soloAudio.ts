// The voices page plays one sound at a time: the narrator previews and the clone
// sources each keep their own player, and starting either stops the other.

let current: HTMLAudioElement | null = null;

/** Pauses whatever the page plays (its owner sees a pause event), then plays `audio`. */
export function playAlone(audio: HTMLAudioElement): Promise<void> {
  if (current && current !== audio) current.pause();
  current = audio;
  return audio.play();
}
