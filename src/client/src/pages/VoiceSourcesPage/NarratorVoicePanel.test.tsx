import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { NarratorVoicePanel, type TtsVoiceList } from './NarratorVoicePanel';

const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn(), put: vi.fn(), fetchBlob: vi.fn() }));
vi.mock('@/lib/api', () => ({
  localApi: { get: api.get, post: api.post, put: api.put },
  fetchMediaBlobUrl: api.fetchBlob,
}));

class FakeAudio {
  static made: FakeAudio[] = [];
  // What letting the media go touches.
  hasAttribute = (name: string) => name === 'src';
  removeAttribute = vi.fn();
  load = vi.fn();
  onended: (() => void) | null = null;
  onerror: (() => void) | null = null;
  paused = false;
  constructor(public src: string) {
    FakeAudio.made.push(this);
  }
  play = vi.fn(async () => undefined);
  pause = vi.fn(() => {
    this.paused = true;
  });
}

const plain: TtsVoiceList = {
  model: 'std',
  modelLabel: '标准配音',
  billing: 'per_1k_chars',
  voices: [
    { voiceId: 'v1', name: '晓云', gender: '女', traits: '温柔', bestFor: '旁白', sample: { path: 'tts/v1.wav' } },
    { voiceId: 'v2', name: '浩然', gender: '男', traits: '沉稳', bestFor: '解说' },
  ],
  dialects: [],
  instructions: false,
};
const expressive: TtsVoiceList = {
  model: 'exp',
  modelLabel: '情感配音',
  billing: 'per_call',
  voices: [{ voiceId: 'e1', name: '若曦', gender: '女', traits: '细腻', bestFor: '古风' }],
  dialects: [
    { id: 'mandarin', label: '普通话' },
    { id: 'cantonese', label: '粤语' },
  ],
  instructions: true,
  migrationNote: '旧音色已迁移',
};

let settingsModel: string;
let revoke: ReturnType<typeof vi.fn>;

beforeEach(() => {
  FakeAudio.made = [];
  vi.stubGlobal('Audio', FakeAudio);
  revoke = vi.fn();
  URL.revokeObjectURL = revoke as unknown as typeof URL.revokeObjectURL;
  settingsModel = '';
  api.get.mockImplementation(async (path: string) => {
    if (path === '/audio/tts-models')
      return [
        { id: 'std', label: '标准配音', note: '稳定清晰', billing: 'per_1k_chars' },
        { id: 'exp', label: '情感配音', note: '可模仿口音', billing: 'per_call' },
      ];
    if (path === '/settings') return { tts: settingsModel ? { model: settingsModel, defaultVoiceId: 'e1' } : {} };
    if (path === '/audio/voices' || path === '/audio/voices?model=std') return plain;
    if (path === '/audio/voices?model=exp') return expressive;
    throw new Error(`unexpected ${path}`);
  });
  api.post.mockResolvedValue({ file: { path: 'tts/x.wav' }, cached: false });
  api.put.mockResolvedValue(undefined);
  let n = 0;
  api.fetchBlob.mockImplementation(async () => `blob:${++n}`);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const voiceCard = (name: string) => screen.getAllByTestId('narrator-voice').find((c) => c.textContent?.includes(name))!;

describe('NarratorVoicePanel', () => {
  it('without a model asks for the default list, sends no model, and downloads a sample once', async () => {
    const { unmount } = render(<NarratorVoicePanel />);
    await screen.findByText('浩然');
    expect(api.get.mock.calls.map((c) => c[0])).toContain('/audio/voices');
    expect(within(voiceCard('晓云')).getByRole('button', { name: '再试听' })).toBeTruthy();

    const listen = within(voiceCard('浩然')).getByRole('button', { name: '试听' });
    fireEvent.click(listen);
    await screen.findByText('已生成试听样本并缓存，重复试听不再扣费');
    expect(api.post).toHaveBeenLastCalledWith('/audio/voice-sample', { model: 'std', voiceId: 'v2' });
    expect(FakeAudio.made.at(-1)!.src).toBe('blob:1');

    api.post.mockResolvedValueOnce({ file: { path: 'tts/x.wav' }, cached: true });
    fireEvent.click(within(voiceCard('浩然')).getByRole('button', { name: '再试听' }));
    await screen.findByText('命中本地缓存，本次试听未产生费用');
    expect(api.post).toHaveBeenCalledTimes(2);
    expect(api.fetchBlob).toHaveBeenCalledTimes(1);
    expect(FakeAudio.made[0].pause).toHaveBeenCalled();

    unmount();
    expect(revoke).toHaveBeenCalledWith('blob:1');
  });

  it('keys samples by dialect for instruction models and ignores clicks while a preview is fetched', async () => {
    settingsModel = 'exp';
    render(<NarratorVoicePanel />);
    await screen.findByText('旧音色已迁移');
    let release!: (v: unknown) => void;
    api.post.mockImplementationOnce(() => new Promise((r) => (release = r)));
    fireEvent.click(within(voiceCard('若曦')).getByRole('button', { name: '试听' }));
    // a second click on any listen button does nothing while the first runs
    fireEvent.click(within(voiceCard('若曦')).getByRole('button', { name: '试听' }));
    expect(api.post).toHaveBeenCalledTimes(1);
    expect(api.post).toHaveBeenLastCalledWith('/audio/voice-sample', { model: 'exp', voiceId: 'e1', dialect: 'mandarin' });
    await act(async () => release({ file: { path: 'a.wav' }, cached: false }));
    await waitFor(() => expect(api.fetchBlob).toHaveBeenCalledTimes(1));

    fireEvent.click(screen.getByRole('button', { name: '粤语' }));
    fireEvent.click(within(voiceCard('若曦')).getByRole('button', { name: '再试听' }));
    await waitFor(() => expect(api.fetchBlob).toHaveBeenCalledTimes(2));
    expect(api.post).toHaveBeenLastCalledWith('/audio/voice-sample', { model: 'exp', voiceId: 'e1', dialect: 'cantonese' });
    expect(within(voiceCard('若曦')).getByRole('button', { name: '使用中' })).toHaveProperty('disabled', true);
  });

  it.each([
    [{ error: '余额不足' }, '余额不足'],
    [{ file: { path: '' } }, '试听音频获取失败：本地接口拒绝了这次读取或样本文件不存在。请重试；若反复失败请重启应用。'],
  ])('shows a refused sample (%j) and plays nothing', async (reply, text) => {
    render(<NarratorVoicePanel />);
    await screen.findByText('浩然');
    api.post.mockResolvedValueOnce(reply);
    if (!('error' in reply)) api.fetchBlob.mockResolvedValueOnce(undefined);
    fireEvent.click(within(voiceCard('浩然')).getByRole('button', { name: '试听' }));
    await screen.findByText(text);
    expect(FakeAudio.made).toHaveLength(0);
    expect(within(voiceCard('浩然')).getByRole('button', { name: '试听' })).toHaveProperty('disabled', false);
  });

  it('reports a refused playback with the browser message', async () => {
    render(<NarratorVoicePanel />);
    await screen.findByText('浩然');
    vi.stubGlobal(
      'Audio',
      class extends FakeAudio {
        play = vi.fn(async () => {
          throw new Error('NotAllowedError');
        });
      },
    );
    fireEvent.click(within(voiceCard('浩然')).getByRole('button', { name: '试听' }));
    await screen.findByText('音频播放被浏览器拒绝：NotAllowedError。请点一下页面后重试，或检查系统音频输出。');
  });

  it('takes a playback interrupted by the next preview as no error', async () => {
    // A real play() stays pending while the audio loads, and rejects when pause() interrupts it.
    class SlowAudio extends FakeAudio {
      private interrupt: ((e: unknown) => void) | null = null;
      play = vi.fn(() => new Promise<undefined>((_, reject) => (this.interrupt = reject)));
      pause = vi.fn(() => {
        this.paused = true;
        this.interrupt?.(new DOMException('The play() request was interrupted by a call to pause().', 'AbortError'));
      });
    }
    vi.stubGlobal('Audio', SlowAudio);
    render(<NarratorVoicePanel />);
    await screen.findByText('浩然');
    fireEvent.click(within(voiceCard('晓云')).getByRole('button', { name: '再试听' }));
    await waitFor(() => expect(FakeAudio.made).toHaveLength(1));
    await waitFor(() => expect(within(voiceCard('浩然')).getByRole('button', { name: '试听' })).toHaveProperty('disabled', false));
    fireEvent.click(within(voiceCard('浩然')).getByRole('button', { name: '试听' }));
    await waitFor(() => expect(FakeAudio.made).toHaveLength(2));
    await act(async () => {});
    expect(FakeAudio.made[0].pause).toHaveBeenCalled();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByText(/音频播放被浏览器拒绝/)).toBeNull();
  });

  it('switches the model: writes the settings, forgets sampled voices, names the billing', async () => {
    render(<NarratorVoicePanel />);
    await screen.findByText('浩然');
    fireEvent.click(screen.getByRole('button', { name: /情感配音/ }));
    await screen.findByText('配音模型已切换为「情感配音」（按次计费）');
    expect(api.put).toHaveBeenCalledWith('/settings', { tts: { model: 'exp', provider: 'openai_compatible', enabled: true } });
    await screen.findByText('若曦');
    expect(within(voiceCard('若曦')).getByRole('button', { name: '试听' })).toBeTruthy();

    // a list that fails to load after a good write: the new model is current, and
    // no voice of the old one stays to be chosen for it
    api.get.mockRejectedValueOnce(new Error('列表加载失败'));
    fireEvent.click(screen.getByRole('button', { name: /标准配音/ }));
    await screen.findByText('列表加载失败');
    expect(screen.queryAllByTestId('narrator-voice')).toHaveLength(0);
    expect(screen.getByRole('button', { name: /标准配音/ }).getAttribute('aria-pressed')).toBe('true');
  });

  describe('voice list of a newly chosen model', () => {
    /** Holds back the voice-list replies; `release(path)` answers the oldest one held for `path`. */
    function holdVoiceLists() {
      const held: Array<{ path: string; resolve: () => void }> = [];
      const base = api.get.getMockImplementation()!;
      api.get.mockImplementation((path: string, signal?: AbortSignal) =>
        path.startsWith('/audio/voices')
          ? new Promise((resolve, reject) => {
              held.push({ path, resolve: () => resolve(base(path)) });
              // as fetch does: an aborted request fails at once
              signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
            })
          : base(path),
      );
      return {
        waitingFor: (path: string) => held.some((h) => h.path === path),
        release: async (path: string) => {
          const i = held.findIndex((h) => h.path === path);
          const [h] = held.splice(i, 1);
          await act(async () => h.resolve());
        },
      };
    }

    it('lists no voice of the previous model while it loads', async () => {
      const lists = holdVoiceLists();
      render(<NarratorVoicePanel />);
      await waitFor(() => expect(lists.waitingFor('/audio/voices')).toBe(true));
      await lists.release('/audio/voices');
      await screen.findByText('浩然');

      fireEvent.click(screen.getByRole('button', { name: /情感配音/ }));
      await waitFor(() => expect(lists.waitingFor('/audio/voices?model=exp')).toBe(true));
      expect(screen.queryAllByTestId('narrator-voice')).toHaveLength(0);
      expect(screen.queryByRole('button', { name: '选用' })).toBeNull();
      expect(screen.getByText('加载音色…')).toBeTruthy();

      await lists.release('/audio/voices?model=exp');
      expect(screen.getAllByTestId('narrator-voice').map((c) => c.textContent)).toEqual([expect.stringContaining('若曦')]);
    });

    it('drops a late reply for a model no longer chosen', async () => {
      const lists = holdVoiceLists();
      render(<NarratorVoicePanel />);
      await waitFor(() => expect(lists.waitingFor('/audio/voices')).toBe(true));
      fireEvent.click(screen.getByRole('button', { name: /情感配音/ }));
      await waitFor(() => expect(lists.waitingFor('/audio/voices?model=exp')).toBe(true));
      await lists.release('/audio/voices?model=exp');
      await screen.findByText('若曦');

      // the list asked for at start, for the model chosen before, answers last
      await lists.release('/audio/voices');
      expect(screen.queryByText('浩然')).toBeNull();
      expect(screen.getByText('若曦')).toBeTruthy();
      expect(screen.getByText('情感配音', { selector: '[data-slot="badge"]' })).toBeTruthy();
    });
  });

  it('chooses the default voice and names it', async () => {
    render(<NarratorVoicePanel />);
    await screen.findByText('浩然');
    fireEvent.click(within(voiceCard('浩然')).getByRole('button', { name: '选用' }));
    await screen.findByText('旁白音色已切换为「浩然」');
    expect(api.put).toHaveBeenCalledWith('/settings', { tts: { defaultVoiceId: 'v2' } });
    expect(within(voiceCard('浩然')).getByRole('button', { name: '使用中' })).toBeTruthy();
  });

  it('shows a load failure and keeps the model buttons waiting', async () => {
    api.get.mockRejectedValue(new Error('服务未就绪'));
    render(<NarratorVoicePanel />);
    await screen.findByText('服务未就绪');
    expect(screen.getByText('加载中…')).toBeTruthy();
    expect(screen.queryAllByTestId('narrator-voice')).toHaveLength(0);
  });
});
