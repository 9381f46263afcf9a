import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// The suite runs beside other work (and on small CI machines): waits for a
// condition get a generous deadline instead of the one-second default. A
// passing wait returns as soon as its condition holds, so this costs nothing.
configure({ asyncUtilTimeout: 20_000 });

afterEach(() => {
  cleanup();
  localStorage.clear();
  document.documentElement.className = '';
  delete window.__OVFW__;
});
