import { describe, expect, it, onTestFinished, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { ChatComposer, DEFAULT_COMPOSER_PLACEHOLDER } from './ChatComposer';
import { ChatMessageList } from './ChatMessageList';
import type { ChatMessage } from './types';

const box = () => screen.getByTestId('composer-input') as HTMLTextAreaElement;
const type = (text: string) => fireEvent.change(box(), { target: { value: text } });

describe('ChatComposer', () => {
  it('Enter sends the trimmed text and empties the box; blank text sends nothing', () => {
    const onSend = vi.fn();
    render(<ChatComposer onSend={onSend} />);
    expect(box().placeholder).toBe(DEFAULT_COMPOSER_PLACEHOLDER);
    type('   ');
    const blank = fireEvent.keyDown(box(), { key: 'Enter' });
    expect(blank).toBe(false); // the line break is prevented
    expect(onSend).not.toHaveBeenCalled();
    type('  做个视频 \n');
    fireEvent.keyDown(box(), { key: 'Enter' });
    expect(onSend).toHaveBeenCalledWith('做个视频');
    expect(box().value).toBe('');
  });

  it.each([
    ['Shift+Enter', { key: 'Enter', shiftKey: true }],
    ['Enter during composition', { key: 'Enter', isComposing: true }],
    ['Enter as IME process key', { key: 'Enter', keyCode: 229 }],
  ])('%s does not send', (_l, init) => {
    const onSend = vi.fn();
    render(<ChatComposer onSend={onSend} />);
    type('你好');
    const notPrevented = fireEvent.keyDown(box(), init);
    expect(notPrevented).toBe(true);
    expect(onSend).not.toHaveBeenCalled();
  });

  it.each([
    [1, 2],
    [5, 5],
    [12, 8],
  ])('%d lines show %d rows', (lines, rows) => {
    render(<ChatComposer onSend={vi.fn()} />);
    type(Array.from({ length: lines }, (_, i) => `行${i}`).join('\n'));
    expect(box().rows).toBe(rows);
  });

  it('while busy everything is disabled, the typed text stays, and the send button spins', () => {
    const onSend = vi.fn();
    const { rerender } = render(<ChatComposer onSend={onSend} onUploadVideo={vi.fn()} />);
    type('草稿');
    rerender(<ChatComposer busy onSend={onSend} onUploadVideo={vi.fn()} />);
    expect(box().disabled).toBe(true);
    expect(box().value).toBe('草稿');
    for (const b of screen.getAllByRole('button')) expect((b as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByTitle('发送').querySelector('.animate-spin')).not.toBeNull();
    fireEvent.click(screen.getByTitle('发送'));
    expect(onSend).not.toHaveBeenCalled();
  });

  it('disabled with a placeholder cannot send, and double clicks send once', () => {
    const onSend = vi.fn();
    const { rerender } = render(<ChatComposer disabled placeholder="AI 已停" onSend={onSend} />);
    expect(box().placeholder).toBe('AI 已停');
    rerender(<ChatComposer onSend={onSend} />);
    type('一次');
    fireEvent.click(screen.getByTitle('发送'));
    fireEvent.click(screen.getByTitle('发送'));
    expect(onSend).toHaveBeenCalledTimes(1);
  });

  it('shows optional buttons only with their handlers', () => {
    const onRemove = vi.fn();
    render(
      <ChatComposer
        onSend={vi.fn()}
        onAttach={vi.fn()}
        attachments={[{ path: 'p/1.png', name: '参考一' }]}
        onRemoveAttachment={onRemove}
      />,
    );
    expect(screen.getByTitle('上传参考图（生图原料，不进素材库，最多 3 张）')).toBeTruthy();
    expect(screen.queryByTitle('从素材库选参考图（与上传并排的第二个来源）')).toBeNull();
    expect(screen.queryByTitle('上传参考视频（自动抽帧解析，学习后帮你二创）')).toBeNull();
    expect(screen.getByTitle('生图原料 · \u2068参考一\u2069（不进素材库）')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('移除'));
    expect(onRemove).toHaveBeenCalledWith('p/1.png');
  });
});

describe('ChatMessageList', () => {
  const user: ChatMessage = { id: 'u', role: 'user', parts: [{ type: 'text', text: '你好' }] };
  const answer = (parts: unknown[]): ChatMessage => ({ id: 'a', role: 'assistant', parts }) as ChatMessage;

  it.each([
    ['request out, no answer yet', [user], true, true],
    ['answer growing', [user, answer([{ type: 'text', text: '在' }])], true, false],
    ['not streaming', [user], false, false],
  ])('waiting dots: %s', (_l, messages, streaming, shown) => {
    render(<ChatMessageList messages={messages as ChatMessage[]} streaming={streaming as boolean} onToolAnswer={vi.fn()} />);
    expect(screen.queryByText('AI 导演编排中…') !== null).toBe(shown);
  });

  it('renders blank text as nothing, tool rows at once, and opens a picture in the preview', () => {
    const msgs = [
      user,
      answer([
        { type: 'step-start' },
        { type: 'text', text: '   ' },
        { type: 'reasoning', text: '内部思考' },
        { type: 'tool-query_assets', toolCallId: 'c1', state: 'input-streaming' },
        { type: 'dynamic-tool', toolName: 'x', toolCallId: 'c2', state: 'output-available' },
        { type: 'tool-generate_image', toolCallId: 'c3', state: 'output-available', output: { imagePath: 'g.png', name: '海报' } },
      ]),
    ];
    render(<ChatMessageList messages={msgs} streaming={false} onToolAnswer={vi.fn()} />);
    expect(screen.queryAllByTestId('assistant-bubble')).toHaveLength(0);
    expect(screen.queryByText('内部思考')).toBeNull();
    expect(screen.getAllByTestId('tool-call').map((e) => e.dataset.tool)).toEqual(['query_assets', 'generate_image']);
    fireEvent.click(screen.getByTitle('点击放大查看原图'));
    expect(screen.getByRole('dialog').textContent).toContain('海报');
    fireEvent.click(screen.getByLabelText('关闭'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('scrolls to the end on every change', () => {
    const scroll = vi.fn();
    const original = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = scroll;
    onTestFinished(() => {
      Element.prototype.scrollIntoView = original;
    });
    const { rerender } = render(<ChatMessageList messages={[user]} streaming onToolAnswer={vi.fn()} />);
    rerender(<ChatMessageList messages={[user, answer([{ type: 'text', text: '一' }])]} streaming onToolAnswer={vi.fn()} />);
    rerender(<ChatMessageList messages={[user, answer([{ type: 'text', text: '一二' }])]} streaming onToolAnswer={vi.fn()} />);
    expect(scroll).toHaveBeenCalledTimes(3);
  });
});
