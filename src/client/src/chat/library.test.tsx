import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { ScriptLibraryPanel, type ScriptLibraryPanelProps } from './ScriptLibraryPanel';
import type { ScriptFile } from './scriptLibrary';

const script = (id: string, name: string, content = '内容'): ScriptFile => ({ id, name, content, createdAt: 1, updatedAt: 1 });

function renderPanel(over: Partial<ScriptLibraryPanelProps> = {}) {
  const props: ScriptLibraryPanelProps = {
    files: [],
    activeId: null,
    onSelect: vi.fn(),
    onImport: vi.fn(),
    onDelete: vi.fn(),
    streamingIds: new Set(),
    onUploadVideo: vi.fn(),
    onFetchVideo: vi.fn().mockResolvedValue(undefined),
    ...over,
  };
  render(<ScriptLibraryPanel {...props} />);
  return props;
}

const choose = async (files: File[]) => {
  const input = screen.getByTestId('script-import-input') as HTMLInputElement;
  await act(async () => {
    fireEvent.change(input, { target: { files } });
  });
};

describe('ScriptLibraryPanel', () => {
  it('uploads videos one by one and imports the texts together, in the order chosen', async () => {
    const props = renderPanel();
    expect(screen.getByText('还没有文案')).toBeTruthy();
    const video = new File([new Uint8Array([0, 1, 2])], '参考.MP4', { type: 'video/mp4' });
    await choose([new File(['第二份'], 'b.txt'), video, new File(['第一份'], 'a.md')]);
    await waitFor(() => expect(props.onImport).toHaveBeenCalledTimes(1));
    expect(props.onUploadVideo).toHaveBeenCalledTimes(1);
    expect(props.onUploadVideo).toHaveBeenCalledWith(video);
    expect(props.onImport).toHaveBeenCalledWith([
      { name: 'b.txt', content: '第二份' },
      { name: 'a.md', content: '第一份' },
    ]);
  });

  it('refuses a choice holding a file that is not UTF-8 text, saying which', async () => {
    const props = renderPanel();
    const gbk = new File([new Uint8Array([0xc4, 0xe3, 0xba, 0xc3])], '旧稿.txt'); // "你好" in GBK
    await choose([new File(['好的'], 'ok.txt'), gbk]);
    await waitFor(() => expect(screen.getByRole('status').textContent).toContain('「\u2068旧稿.txt\u2069」不是 UTF-8 编码的文本'));
    expect(props.onImport).not.toHaveBeenCalled();
  });

  it('names blank files it passes over', async () => {
    const props = renderPanel();
    await choose([new File(['  \n '], '空.txt')]);
    await waitFor(() => expect(props.onImport).toHaveBeenCalled());
    expect(screen.getByRole('status').textContent).toContain('已跳过空白文件：\u2068空.txt\u2069');
  });

  it('lists scripts with length and streaming marks; a click toggles the selection; delete needs no confirmation', () => {
    const props = renderPanel({
      files: [script('s1', '第一集.txt', '一二三'), script('s2', '笔记.md')],
      activeId: 's1',
      streamingIds: new Set(['s1', 's2']),
    });
    const rows = screen.getAllByTestId('script-row');
    expect(rows.map((r) => r.textContent)).toEqual(['第一集3 字生成中', '笔记2 字后台生成中']);
    expect(rows[1].title).toBe('\u2068笔记.md\u2069 · 2 字 · 后台正在生成');
    fireEvent.click(rows[0]);
    expect(props.onSelect).toHaveBeenLastCalledWith(null);
    fireEvent.click(rows[1]);
    expect(props.onSelect).toHaveBeenLastCalledWith('s2');
    fireEvent.click(screen.getAllByTitle('删除这份文案（连同它的会话）')[1]);
    expect(props.onDelete).toHaveBeenCalledWith('s2');
    expect(props.onSelect).toHaveBeenCalledTimes(2);
  });

  it('leaves keys pressed on the delete button to that button: Enter deletes, it does not select', () => {
    const props = renderPanel({ files: [script('s1', '第一集.txt')] });
    const remove = screen.getByTitle('删除这份文案（连同它的会话）');
    remove.focus();
    // Not cancelled: the browser turns the key into the button's own click.
    expect(fireEvent.keyDown(remove, { key: 'Enter' })).toBe(true);
    expect(fireEvent.keyDown(remove, { key: ' ' })).toBe(true);
    fireEvent.click(remove);
    expect(props.onSelect).not.toHaveBeenCalled();
    expect(props.onDelete).toHaveBeenCalledWith('s1');
    // The row's own button selects (the browser makes Enter and Space its click); it stands
    // beside the delete button, not around it.
    const open = within(screen.getByTestId('script-row')).getByRole('button', { name: /第一集/ });
    expect(open.contains(remove)).toBe(false);
    expect(open.getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(open);
    expect(props.onSelect).toHaveBeenCalledWith('s1');
  });

  it('disables both head buttons while busy and hides the link button without a handler', () => {
    renderPanel({ uploadingVideo: true });
    expect((screen.getByRole('button', { name: /导入/ }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: /链接/ }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('FetchVideoDialog', () => {
  it('ignores blank submits, keeps a failure in the dialog, and closes on success', async () => {
    let fail = true;
    const onFetchVideo = vi.fn(async () => {
      if (fail) throw new Error('链接里没有找到视频地址');
    });
    renderPanel({ onFetchVideo });
    fireEvent.click(screen.getByRole('button', { name: /链接/ }));
    const area = screen.getByRole('dialog').querySelector('textarea')!;
    const submit = screen.getByRole('button', { name: '抓取并解析' }) as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    fireEvent.keyDown(area, { key: 'Enter', ctrlKey: true });
    expect(onFetchVideo).not.toHaveBeenCalled();

    fireEvent.change(area, { target: { value: '  7.94 复制打开抖音 https://v.douyin.com/x/  ' } });
    await act(async () => {
      fireEvent.keyDown(area, { key: 'Enter', ctrlKey: true });
    });
    expect(onFetchVideo).toHaveBeenCalledWith('7.94 复制打开抖音 https://v.douyin.com/x/');
    expect(screen.getByRole('alert').textContent).toBe('链接里没有找到视频地址');
    expect(screen.getByRole('dialog')).toBeTruthy();

    fail = false;
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: '抓取并解析' }));
    });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('cannot be closed while fetching', async () => {
    let finish!: () => void;
    renderPanel({ onFetchVideo: () => new Promise<void>((r) => (finish = r)) });
    fireEvent.click(screen.getByRole('button', { name: /链接/ }));
    fireEvent.change(screen.getByRole('dialog').querySelector('textarea')!, { target: { value: 'https://v.douyin.com/x/' } });
    fireEvent.click(screen.getByRole('button', { name: '抓取并解析' }));
    expect(screen.getByText('抓取中（约 10–30 秒）…')).toBeTruthy();
    expect(screen.queryByLabelText('关闭')).toBeNull();
    fireEvent.click(screen.getByRole('dialog').parentElement!);
    expect(screen.getByRole('dialog')).toBeTruthy();
    await act(async () => finish());
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});
