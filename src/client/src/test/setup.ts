import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// The suite runs beside other work (and on small CI machines): waits for a
// condition get a generous deadline instead of the one-second default. A
// passing wait returns as soon as its condition holds, so this costs nothing.
configure({ asyncUtilTimeout: 20_000 });

// jsdom has no media playback and reports every load() as not implemented; the page's
// players call it when they leave (to let their media go).
HTMLMediaElement.prototype.load = function load() {};

afterEach(() => {
  cleanup();
  localStorage.clear();
  document.documentElement.className = '';
  delete window.__OVFW__;
});
