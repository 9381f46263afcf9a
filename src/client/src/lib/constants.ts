// Values shared across the page. One place for each.

import type { CameraMove } from './types';

export const PRODUCT_NAME = 'Orvane';

/** Fixed loopback port of the local back end; the shell launches it there. */
export const LOCAL_API_PORT = 3100;
/** Socket.IO path of the back end's event channel. */
export const WS_PATH = '/ws';

/** Camera moves of a clip, in display order. */
export const CAMERA_MOVES: ReadonlyArray<{ value: CameraMove; label: string }> = [
  { value: 'static', label: '固定' },
  { value: 'push_in', label: '推' },
  { value: 'pull_out', label: '拉' },
  { value: 'pan_left', label: '左摇' },
  { value: 'pan_right', label: '右摇' },
  { value: 'tilt_up', label: '上移' },
  { value: 'tilt_down', label: '下移' },
  { value: 'parallax', label: '视差运镜' },
  { value: 'shake', label: '手持晃动' },
];

/** A voice-clone sample shorter than this is too short. */
export const VOICE_REF_SHORT_MS = 5_000;
/** A sample shorter than this is weak; from here on it is enough. */
export const VOICE_REF_ENOUGH_MS = 15_000;
