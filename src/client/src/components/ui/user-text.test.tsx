import { describe, expect, it } from 'vitest';
import { render, screen } from '@testing-library/react';
import { UserText } from './user-text';

describe('UserText', () => {
  it('isolates the name, cuts it to its lines and keeps the whole name in the tooltip', () => {
    const long = `${'长'.repeat(100_000)}.png`;
    render(
      <p>
        「<UserText>{'报告\u202Egnp.exe'}</UserText>」：只能上传图片文件
        <UserText lines={2}>{long}</UserText>
      </p>,
    );
    const [rtl, clamped] = document.querySelectorAll('bdi');
    expect(rtl.getAttribute('dir')).toBe('auto');
    expect(rtl.className).toContain('truncate');
    expect(screen.getByTitle('报告\u202Egnp.exe')).toBe(rtl);
    expect(clamped.getAttribute('title')).toBe(long);
    expect(clamped.className).toContain('line-clamp-2');
  });
});
