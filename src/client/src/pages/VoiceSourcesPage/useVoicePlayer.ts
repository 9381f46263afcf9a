// Plays one voice source at a time; a second play of the same one stops it.

import { useCallback, useEffect, useRef, useState } from 'react';
import { mediaUrl } from '@/lib/api';
import { releaseMedia } from '@/lib/media-pool';
import type { VoiceSource } from '@/lib/types';
import { playAlone } from './soloAudio';

export interface VoicePlayer {
  /** The id of the source that plays, or null. */
  playing: string | null;
  toggle: (source: VoiceSource) => void;
  /** Stops the source when it is the one that plays (it was deleted). */
  stop: (id: string) => void;
}

export function useVoicePlayer(): VoicePlayer {
  const [playing, setPlaying] = useState<string | null>(null);
  const audioRef = useRef<HTMLAudioElement | null>(null);

  useEffect(
    () => () => {
      if (audioRef.current) releaseMedia(audioRef.current);
      audioRef.current = null;
    },
    [],
  );

  const toggle = (source: VoiceSource) => {
    const url = mediaUrl(source.file?.path);
    if (!url) return;
    if (audioRef.current) releaseMedia(audioRef.current);
    audioRef.current = null;
    if (playing === source.id) {
      setPlaying(null);
      return;
    }
    const audio = new Audio(url);
    audioRef.current = audio;
    setPlaying(source.id);
    const clear = () => {
      if (audioRef.current === audio) setPlaying(null);
    };
    audio.onended = clear;
    audio.onerror = clear;
    // stopped by a narrator preview
    audio.onpause = clear;
    playAlone(audio).catch(clear);
  };

  const stop = useCallback(
    (id: string) => {
      if (playing !== id) return;
      if (audioRef.current) releaseMedia(audioRef.current);
      setPlaying(null);
    },
    [playing],
  );

  return { playing, toggle, stop };
}
