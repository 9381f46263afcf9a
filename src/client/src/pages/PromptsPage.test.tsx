import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { PromptsPage } from './PromptsPage';
import { VERSIONS_KEY, type PromptModule } from './PromptsPage/prompts';
import { deferred } from '@/test/held';

const api = vi.hoisted(() => ({ get: vi.fn(), put: vi.fn() }));
vi.mock('@/lib/api', () => ({ localApi: api }));

const modules: PromptModule[] = [
  { key: 'script', label: '文案分析', description: '拆文案', variables: [{ key: 'script', desc: '文案全文' }] },
  { key: 'plan', label: '分集规划', description: '分集', variables: [] },
];
let prompts: Record<string, string>;

beforeEach(() => {
  prompts = { script: 'saved text' };
  api.get.mockImplementation(async (path: string) => (path === '/settings/prompt-modules' ? modules : { prompts }));
  api.put.mockImplementation(async (_path: string, body: { prompts: Record<string, string> }) => {
    prompts = body.prompts;
  });
});

const editor = () => screen.getByLabelText('提示词模板') as HTMLTextAreaElement;

describe('PromptsPage', () => {
  it('saves every module trimmed, and blanks around a saved text are not a change', async () => {
    render(<PromptsPage />);
    await waitFor(() => expect(editor().value).toBe('saved text'));
    const saveAll = screen.getByRole('button', { name: /保存全部/ });
    expect(screen.getByText('所有修改已保存')).toBeTruthy();

    fireEvent.change(editor(), { target: { value: '  saved text \n' } });
    expect(saveAll).toHaveProperty('disabled', true);

    fireEvent.click(screen.getByTestId('module-plan'));
    fireEvent.change(editor(), { target: { value: '  my plan  ' } });
    expect(screen.getByText('1 个模块有未保存修改')).toBeTruthy();
    expect(within(screen.getByTestId('module-plan')).getByText('●未保存')).toBeTruthy();
    fireEvent.click(saveAll);

    await screen.findByText('✓ 已保存');
    expect(api.put).toHaveBeenCalledWith('/settings', { prompts: { script: 'saved text', plan: 'my plan' } });
    expect(within(screen.getByTestId('module-plan')).getByText('已自定义')).toBeTruthy();
    // the stored text reaches the field in the effect after the reload: waited for, not assumed
    await waitFor(() => expect(editor().value).toBe('my plan'));
  });

  it('keeps what is typed while "保存全部" runs; the saved text is what was sent', async () => {
    render(<PromptsPage />);
    await waitFor(() => expect(editor().value).toBe('saved text'));
    fireEvent.change(editor(), { target: { value: '第一版' } });
    const put = deferred<void>();
    api.put.mockImplementationOnce(async (_p: string, body: { prompts: Record<string, string> }) => {
      await put.promise;
      prompts = body.prompts;
    });
    fireEvent.click(screen.getByRole('button', { name: /保存全部/ }));
    fireEvent.change(editor(), { target: { value: '第一版，再补一句' } });
    put.resolve();
    await screen.findByText('✓ 已保存');
    expect(api.put).toHaveBeenCalledWith('/settings', { prompts: { script: '第一版', plan: '' } });
    expect(editor().value).toBe('第一版，再补一句');
    expect(within(screen.getByTestId('module-script')).getByText('●未保存')).toBeTruthy();
  });

  it('keeps drafts and shows the error when saving fails', async () => {
    api.put.mockRejectedValueOnce(new Error('保存失败了'));
    render(<PromptsPage />);
    await waitFor(() => expect(editor().value).toBe('saved text'));
    fireEvent.change(editor(), { target: { value: 'edited' } });
    fireEvent.click(screen.getByRole('button', { name: /保存全部/ }));
    await screen.findByText('保存失败了');
    expect(editor().value).toBe('edited');
  });

  it('stores versions, applies one as a draft only, deletes without asking', async () => {
    localStorage.setItem(VERSIONS_KEY, '{not json');
    render(<PromptsPage />);
    await waitFor(() => expect(editor().value).toBe('saved text'));
    const name = screen.getByLabelText('版本名');

    fireEvent.change(editor(), { target: { value: ' 方言版本 ' } });
    fireEvent.change(name, { target: { value: ' 方言短剧版 ' } });
    fireEvent.keyDown(name, { key: 'Enter' });
    expect((name as HTMLInputElement).value).toBe('');
    const stored = JSON.parse(localStorage.getItem(VERSIONS_KEY)!);
    expect(stored.script).toEqual([{ name: '方言短剧版', template: '方言版本', savedAt: expect.any(String) }]);
    expect(screen.getByText('与草稿一致')).toBeTruthy();
    expect(within(screen.getByTestId('module-script')).getByText(/1 个本地版本/)).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: /清空·用官方/ }));
    expect(editor().value).toBe('');
    fireEvent.click(screen.getByRole('button', { name: '套用' }));
    expect(editor().value).toBe('方言版本');
    expect(screen.getByText('草稿未保存')).toBeTruthy();
    expect(api.put).not.toHaveBeenCalled();

    fireEvent.click(screen.getByTitle('删除该版本'));
    expect(JSON.parse(localStorage.getItem(VERSIONS_KEY)!).script).toEqual([]);
  });

  it('inserts a variable over the selected part of the draft', async () => {
    render(<PromptsPage />);
    await waitFor(() => expect(editor().value).toBe('saved text'));
    editor().setSelectionRange(0, 5);
    fireEvent.click(screen.getByTitle('插入 {{script}}（文案全文）'));
    expect(editor().value).toBe('{{script}} text');
  });
  it('never saves over a template changed in another window: untouched modules keep it, an edited one shows the conflict', async () => {
    render(<PromptsPage />);
    await waitFor(() => expect(editor().value).toBe('saved text'));
    fireEvent.change(editor(), { target: { value: '我的版本' } });
    fireEvent.click(screen.getByTestId('module-plan'));
    fireEvent.change(editor(), { target: { value: '分集新写' } });
    prompts = { script: '别处的版本', plan: '' }; // another window saved meanwhile

    fireEvent.click(screen.getByRole('button', { name: /保存全部/ }));
    await screen.findByText('✓ 已保存');
    expect(api.put).toHaveBeenLastCalledWith('/settings', { prompts: { script: '别处的版本', plan: '分集新写' } });

    fireEvent.click(screen.getByTestId('module-script'));
    const notice = await screen.findByTestId('edit-conflict');
    expect(editor().value).toBe('我的版本');
    expect(within(notice).getByTestId('edit-conflict-theirs').textContent).toBe('别处的内容：别处的版本');
    fireEvent.click(within(notice).getByRole('button', { name: '保留我的' }));
    await waitFor(() => expect(api.put).toHaveBeenLastCalledWith('/settings', { prompts: { script: '我的版本', plan: '分集新写' } }));
    await waitFor(() => expect(screen.queryByTestId('edit-conflict')).toBeNull());
    expect(screen.getByText('所有修改已保存')).toBeTruthy();
  });

  it('"采用新的" drops the draft held back by a conflict', async () => {
    render(<PromptsPage />);
    await waitFor(() => expect(editor().value).toBe('saved text'));
    fireEvent.change(editor(), { target: { value: '我的版本' } });
    prompts = { script: '别处的版本' };
    fireEvent.click(screen.getByRole('button', { name: /保存全部/ }));
    const notice = await screen.findByTestId('edit-conflict');
    expect(api.put).toHaveBeenLastCalledWith('/settings', { prompts: { script: '别处的版本', plan: '' } });
    fireEvent.click(within(notice).getByRole('button', { name: '采用新的' }));
    expect(editor().value).toBe('别处的版本');
    expect(screen.getByText('所有修改已保存')).toBeTruthy();
    expect(api.put).toHaveBeenCalledTimes(1);
  });
});
