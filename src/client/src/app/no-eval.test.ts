import { expect, it } from 'vitest';

it('zod skips its eval probe once the frame has set it up', async () => {
  await import('./no-eval');
  const { globalConfig, util } = await import('zod/v4/core');
  expect(globalConfig.jitless).toBe(true);
  expect(util.allowsEval.value).toBe(false);
});
