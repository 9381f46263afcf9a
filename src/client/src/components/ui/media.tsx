// The page's media players: a <video> or <audio> that lets its media go when it leaves the
// page, so long use does not pile up decoders in the web process.

import { forwardRef, type AudioHTMLAttributes, type VideoHTMLAttributes } from 'react';
import { useReleasedMedia } from '@/hooks/useReleasedMedia';

export const VideoPlayer = forwardRef<HTMLVideoElement, VideoHTMLAttributes<HTMLVideoElement>>(function VideoPlayer(props, ref) {
  return <video ref={useReleasedMedia(ref)} {...props} />;
});

export const AudioPlayer = forwardRef<HTMLAudioElement, AudioHTMLAttributes<HTMLAudioElement>>(function AudioPlayer(props, ref) {
  return <audio ref={useReleasedMedia(ref)} {...props} />;
});
