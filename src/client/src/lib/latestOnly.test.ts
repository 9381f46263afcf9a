import { describe, expect, it } from 'vitest';
import { latestOnly } from './latestOnly';

describe('latestOnly', () => {
  it('drops a reply older than one applied, keeps one newer', () => {
    const replies = latestOnly();
    const first = replies.issue();
    const second = replies.issue();
    const third = replies.issue();
    expect(second.take()).toBe(true);
    expect(first.wanted()).toBe(false);
    expect(first.take()).toBe(false);
    expect(third.take()).toBe(true);
  });

  it('drops every reply sent before dropAll, not one sent after', () => {
    const replies = latestOnly();
    const before = replies.issue();
    replies.dropAll();
    const after = replies.issue();
    expect(before.take()).toBe(false);
    expect(after.wanted()).toBe(true);
    expect(after.take()).toBe(true);
  });
});
