import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { VoiceSource } from '@/lib/types';
import { holdCalls } from '@/test/held';
import { VoiceSourcesPage } from './VoiceSourcesPage';

const api = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn(), put: vi.fn(), patch: vi.fn(), delete: vi.fn(), upload: vi.fn() }));
vi.mock('@/lib/api', () => ({
  localApi: api,
  mediaUrl: (p?: string) => (p ? `media:${p}` : undefined),
  fetchMediaBlobUrl: async (p?: string) => (p ? `blob:${p}` : undefined),
}));
// Uploads go through their own transport: the same stand-in answers them.
vi.mock('@/lib/uploads', async (orig) => ({ ...(await orig<typeof import('@/lib/uploads')>()), uploadForm: api.upload }));

class FakeAudio {
  static made: FakeAudio[] = [];
  // What letting the media go touches.
  hasAttribute = (name: string) => name === 'src';
  removeAttribute = vi.fn();
  load = vi.fn();
  constructor(public src: string) {
    FakeAudio.made.push(this);
  }
  onended: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onpause: (() => void) | null = null;
  play = vi.fn(async () => undefined);
  pause = vi.fn(() => this.onpause?.());
}

let sources: VoiceSource[];

beforeEach(() => {
  FakeAudio.made = [];
  vi.stubGlobal('Audio', FakeAudio);
  URL.createObjectURL = vi.fn(() => 'blob:rec') as unknown as typeof URL.createObjectURL;
  URL.revokeObjectURL = vi.fn() as unknown as typeof URL.revokeObjectURL;
  sources = [
    { id: 'voice_a', name: '老王', remark: '东北话', durationMs: 12_340, createdAt: '2024-05-06T10:00:00Z', file: { path: 'voices/a.wav' } },
    { id: 'voice_b', name: '小李', remark: '', durationMs: 0, createdAt: '2024-05-07T10:00:00Z', file: { path: 'voices/b.wav' } },
  ];
  api.get.mockImplementation(async (path: string) => {
    if (path === '/voice-sources') return sources;
    if (path === '/audio/tts-models') return [];
    if (path === '/settings') return { tts: {} };
    if (path.startsWith('/audio/voices')) return { model: 'm', modelLabel: 'M', billing: 'per_call', voices: [], dialects: [], instructions: false };
    throw new Error(`unexpected ${path}`);
  });
  api.upload.mockResolvedValue({});
  api.patch.mockResolvedValue(undefined);
  api.delete.mockResolvedValue(undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const card = (name: string) => screen.getAllByTestId('voice-source').find((c) => c.textContent?.includes(name))!;
const formOf = (call: number) => api.upload.mock.calls[call][1] as FormData;

describe('VoiceSourcesPage', () => {
  it('plays one voice at a time across the narrator previews and the clone sources', async () => {
    const voices = [{ voiceId: 'n1', name: '晓云', gender: '女', traits: '温柔', bestFor: '旁白' }];
    const list = { model: 'm', modelLabel: 'M', billing: 'per_call', voices, dialects: [], instructions: false };
    const get = api.get.getMockImplementation()!;
    api.get.mockImplementation(async (path: string) => (path.startsWith('/audio/voices') ? list : get(path)));
    api.post.mockResolvedValue({ file: { path: 'tts/n1.wav' }, cached: true });
    render(<VoiceSourcesPage />);
    fireEvent.click(within(await screen.findByText('老王').then(() => card('老王'))).getByTitle('试听'));
    expect(within(card('老王')).getByTitle('停止')).toBeTruthy();

    const narrator = within(await screen.findByTestId('narrator-voice'));
    fireEvent.click(narrator.getByRole('button', { name: /试听/ }));
    await waitFor(() => expect(FakeAudio.made.map((a) => a.src)).toEqual(['media:voices/a.wav', 'blob:tts/n1.wav']));
    expect(FakeAudio.made[0].pause).toHaveBeenCalled();
    await waitFor(() => expect(within(card('老王')).getByTitle('试听')).toBeTruthy());

    fireEvent.click(within(card('小李')).getByTitle('试听'));
    expect(FakeAudio.made[1].pause).toHaveBeenCalled();
  });

  it('lists sources with durations, dates and the summary badge', async () => {
    render(<VoiceSourcesPage />);
    await screen.findByText('老王');
    expect((await screen.findByTestId('voices-summary')).textContent).toBe('2 个音源 · 合计 12.3 秒');
    expect(within(card('老王')).getByText('12.3 秒 · 2024-05-06 录入')).toBeTruthy();
    expect(within(card('小李')).getByText('时长未知 · 2024-05-07 录入')).toBeTruthy();
    expect(within(card('小李')).getByText('加备注：方言 / 性别 / 适合的角色…')).toBeTruthy();
    expect(screen.getByText('2 条 · 备注越清楚越好挑')).toBeTruthy();
    // a name the user gave is held apart from the app's text
    expect(within(card('老王')).getByText('老王').closest('[data-user-text]')).not.toBeNull();
  });

  it('shows the empty box when there are no sources', async () => {
    sources = [];
    render(<VoiceSourcesPage />);
    await screen.findByText('还没有音源');
    expect(screen.queryByTestId('voices-summary')).toBeNull();
  });

  it('the drop zone is no control holding one: its "选择文件" button, and a click anywhere on it, open the picker', async () => {
    render(<VoiceSourcesPage />);
    await screen.findByText('老王');
    const zone = screen.getByTestId('voice-drop-zone');
    const picker = vi.spyOn(screen.getByTestId('voice-file-input') as HTMLInputElement, 'click').mockImplementation(() => {});
    expect(zone.getAttribute('role')).toBeNull();
    const choose = within(zone).getByRole('button', { name: '选择文件' });
    expect(choose.tabIndex).toBe(0);
    fireEvent.click(choose);
    expect(picker).toHaveBeenCalledTimes(1);
    fireEvent.click(within(zone).getByText('一段清晰人声 3–15 秒最佳 · 仅存本机'));
    expect(picker).toHaveBeenCalledTimes(2);
  });

  it('uploads only the first dropped file under its untrimmed base name and shows the hint', async () => {
    api.upload.mockResolvedValueOnce({ hint: '这段人声只有 1.0 秒' });
    render(<VoiceSourcesPage />);
    await screen.findByText('老王');
    const a = new File(['x'], ' 台词 A.mp3', { type: 'audio/mpeg' });
    const b = new File(['y'], 'b.txt', { type: 'text/plain' });
    fireEvent.drop(screen.getByTestId('voice-drop-zone'), { dataTransfer: { files: [a, b] } });
    await screen.findByText('这段人声只有 1.0 秒');
    expect(api.upload).toHaveBeenCalledTimes(1);
    expect(api.upload.mock.calls[0][0]).toBe('/voice-sources/upload');
    expect(formOf(0).get('name')).toBe(' 台词 A');
    expect((formOf(0).get('file') as File).name).toBe(' 台词 A.mp3');
    await waitFor(() => expect(api.get.mock.calls.filter((c) => c[0] === '/voice-sources')).toHaveLength(2));
  });

  it.each([
    ['dropped', (f: File) => fireEvent.drop(screen.getByTestId('voice-drop-zone'), { dataTransfer: { files: [f] } })],
    ['picked', (f: File) => fireEvent.change(screen.getByTestId('voice-file-input'), { target: { files: [f] } })],
  ])('refuses a file of another kind or too large before sending it, %s', async (_, choose) => {
    render(<VoiceSourcesPage />);
    await screen.findByText('老王');
    choose(new File(['x'], '笔记.txt', { type: 'text/plain' }));
    await screen.findByText('「\u2068笔记.txt\u2069」：只能上传音频文件（mp3、wav、m4a、aac、ogg、flac）');
    const big = new File(['x'], '整场.wav', { type: 'audio/wav' });
    Object.defineProperty(big, 'size', { value: 60 * 1024 * 1024 });
    choose(big);
    await screen.findByText('「\u2068整场.wav\u2069」有 60.0 MB，单个文件不能超过 50 MB');
    expect(api.upload).not.toHaveBeenCalled();
  });

  it('shows an upload failure with a clear button', async () => {
    api.upload.mockRejectedValueOnce(new Error('只能上传音频文件'));
    render(<VoiceSourcesPage />);
    await screen.findByText('老王');
    fireEvent.change(screen.getByTestId('voice-file-input'), { target: { files: [new File(['x'], 'a.mp3')] } });
    await screen.findByText('只能上传音频文件');
    fireEvent.click(screen.getByRole('button', { name: '清除错误' }));
    expect(screen.queryByText('只能上传音频文件')).toBeNull();
  });

  it('shows a failed first load in place of the list, a failed reload with the clear button, and again when a later load fails', async () => {
    const get = api.get.getMockImplementation()!;
    const failing = async (path: string) => {
      if (path === '/voice-sources') throw new Error('音源目录读不了');
      return get(path);
    };
    api.get.mockImplementation(failing);
    render(<VoiceSourcesPage />);
    expect((await screen.findByTestId('load-failed')).textContent).toContain('音源加载失败：音源目录读不了');
    expect(screen.queryByText('还没有音源')).toBeNull();

    api.get.mockImplementation(get);
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    await screen.findByText('老王');
    // a reload fails over the list shown: the error line, which the user may clear
    api.get.mockImplementation(failing);
    fireEvent.change(screen.getByTestId('voice-file-input'), { target: { files: [new File(['x'], 'a.mp3')] } });
    await screen.findByText('音源目录读不了');
    expect(screen.getByText('老王')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '清除错误' }));
    expect(screen.queryByText('音源目录读不了')).toBeNull();

    // a good load, then the same failure: it is news again
    api.get.mockImplementation(get);
    fireEvent.change(screen.getByTestId('voice-file-input'), { target: { files: [new File(['x'], 'b.mp3')] } });
    await waitFor(() => expect(api.get.mock.results.at(-1)?.type).toBe('return'));
    api.get.mockImplementation(failing);
    fireEvent.change(screen.getByTestId('voice-file-input'), { target: { files: [new File(['x'], 'c.mp3')] } });
    await screen.findByText('音源目录读不了');
  });

  it('shows a failure again when it repeats the text of one the user cleared', async () => {
    render(<VoiceSourcesPage />);
    await screen.findByText('老王');
    const get = api.get.getMockImplementation()!;
    api.get.mockImplementation(async (path: string) => {
      if (path === '/voice-sources') throw new Error('音源目录读不了');
      return get(path);
    });
    for (const name of ['a.mp3', 'b.mp3']) {
      fireEvent.change(screen.getByTestId('voice-file-input'), { target: { files: [new File(['x'], name)] } });
      await screen.findByText('音源目录读不了');
      fireEvent.click(screen.getByRole('button', { name: '清除错误' }));
      expect(screen.queryByText('音源目录读不了')).toBeNull();
    }
    // an action's failure with the same text as one cleared is news too
    api.patch.mockRejectedValue(new Error('音源目录读不了'));
    fireEvent.click(within(card('老王')).getByTitle('点击编辑备注'));
    fireEvent.change(within(card('老王')).getByLabelText('备注'), { target: { value: '新备注' } });
    fireEvent.click(within(card('老王')).getByRole('button', { name: '保存' }));
    await screen.findByText('音源目录读不了');
  });

  it('deletes on the second click and disarms after 4 seconds', async () => {
    render(<VoiceSourcesPage />);
    await screen.findByText('老王');
    vi.useFakeTimers();
    fireEvent.click(within(card('老王')).getByRole('button', { name: '删除该音源' }));
    expect(within(card('老王')).getByRole('button', { name: '确认' })).toBeTruthy();
    act(() => vi.advanceTimersByTime(4000));
    expect(within(card('老王')).getByRole('button', { name: '删除该音源' })).toBeTruthy();
    expect(api.delete).not.toHaveBeenCalled();

    // arming another source moves the mark
    fireEvent.click(within(card('老王')).getByRole('button', { name: '删除该音源' }));
    fireEvent.click(within(card('小李')).getByRole('button', { name: '删除该音源' }));
    expect(within(card('老王')).queryByRole('button', { name: '确认' })).toBeNull();
    // a double click arms only: its second click is not the confirmation
    fireEvent.click(within(card('小李')).getByRole('button', { name: '确认' }), { detail: 2 });
    expect(api.delete).not.toHaveBeenCalled();
    fireEvent.click(within(card('小李')).getByRole('button', { name: '确认' }));
    vi.useRealTimers();
    await waitFor(() => expect(api.delete).toHaveBeenCalledWith('/voice-sources/voice_b'));
  });

  it.each([
    ['an emptied remark is sent without the key', '   ', {}],
    ['a changed remark is sent trimmed', ' 四川话 ', { remark: '四川话' }],
  ])('edits a remark: %s', async (_label, typed, body) => {
    render(<VoiceSourcesPage />);
    await screen.findByText('老王');
    fireEvent.click(within(card('老王')).getByTitle('点击编辑备注'));
    const field = within(card('老王')).getByLabelText('备注');
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await waitFor(() => expect(api.patch).toHaveBeenCalledWith('/voice-sources/voice_a', body));
  });

  it('sends nothing for an unchanged remark and closes on Escape', async () => {
    render(<VoiceSourcesPage />);
    await screen.findByText('老王');
    fireEvent.click(within(card('老王')).getByTitle('点击编辑备注'));
    fireEvent.change(within(card('老王')).getByLabelText('备注'), { target: { value: ' 东北话 ' } });
    fireEvent.click(within(card('老王')).getByRole('button', { name: '保存' }));
    fireEvent.click(within(card('小李')).getByTitle('点击编辑备注'));
    // an Escape that ends an input-method composition leaves the field open
    fireEvent.keyDown(within(card('小李')).getByLabelText('备注'), { key: 'Escape', isComposing: true });
    expect(within(card('小李')).getByLabelText('备注')).toBeTruthy();
    fireEvent.keyDown(within(card('小李')).getByLabelText('备注'), { key: 'Escape' });
    expect(within(card('小李')).queryByLabelText('备注')).toBeNull();
    expect(api.patch).not.toHaveBeenCalled();
  });

  it('keeps a deleted source gone when an older reload answers last', async () => {
    const held = holdCalls<VoiceSource[]>();
    const get = api.get.getMockImplementation()!;
    render(<VoiceSourcesPage />);
    await screen.findByText('小李');
    // the reload after the remark save answers late, with the list as it was then
    api.get.mockImplementation((path: string) => (path === '/voice-sources' && held.calls.length === 0 ? held.fn(path) : get(path)));
    api.patch.mockImplementation(async () => {
      sources[0] = { ...sources[0], remark: '四川话' };
    });
    fireEvent.click(within(card('老王')).getByTitle('点击编辑备注'));
    fireEvent.change(within(card('老王')).getByLabelText('备注'), { target: { value: '四川话' } });
    fireEvent.keyDown(within(card('老王')).getByLabelText('备注'), { key: 'Enter' });
    await waitFor(() => expect(held.calls).toHaveLength(1));
    const stale = sources.slice();

    api.delete.mockImplementation(async () => {
      sources = sources.filter((s) => s.id !== 'voice_b');
    });
    fireEvent.click(within(card('小李')).getByLabelText('删除该音源'));
    fireEvent.click(within(card('小李')).getByLabelText('确认'));
    await waitFor(() => expect(screen.queryByText('小李')).toBeNull());
    held.calls[0].resolve(stale);
    await act(async () => {});
    expect(screen.queryByText('小李')).toBeNull();
    expect(within(card('老王')).getByText('四川话')).toBeTruthy();
  });

  it('plays a source and stops it on a second click', async () => {
    render(<VoiceSourcesPage />);
    await screen.findByText('老王');
    fireEvent.click(within(card('老王')).getByRole('button', { name: '试听' }));
    expect(within(card('老王')).getByRole('button', { name: '停止' })).toBeTruthy();
    fireEvent.click(within(card('老王')).getByRole('button', { name: '停止' }));
    expect(within(card('老王')).getByRole('button', { name: '试听' })).toBeTruthy();
  });
});

describe('recorder', () => {
  let trackStop: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    trackStop = vi.fn();
    const stream = { getTracks: () => [{ stop: trackStop }] };
    Object.defineProperty(navigator, 'mediaDevices', {
      configurable: true,
      value: { getUserMedia: vi.fn(async () => stream) },
    });
    class FakeRecorder {
      state = 'inactive';
      ondataavailable: ((e: { data: Blob }) => void) | null = null;
      onstop: (() => void) | null = null;
      constructor(_s: unknown, public options: { mimeType: string }) {}
      start() {
        this.state = 'recording';
      }
      stop() {
        this.state = 'inactive';
        this.ondataavailable?.({ data: new Blob(['opus'], { type: 'audio/webm' }) });
        this.onstop?.();
      }
    }
    vi.stubGlobal('MediaRecorder', FakeRecorder);
    class FakeContext {
      async decodeAudioData() {
        return { numberOfChannels: 2, sampleRate: 48_000, getChannelData: () => Float32Array.from([0, 0.5]) };
      }
      async close() {}
    }
    vi.stubGlobal('AudioContext', FakeContext);
    // jsdom's Blob has no arrayBuffer(); the browser's has
    vi.stubGlobal(
      'Blob',
      class extends Blob {
        async arrayBuffer() {
          return new ArrayBuffer(4);
        }
      },
    );
  });

  it('records, saves under the trimmed name as WAV and closes', async () => {
    render(<VoiceSourcesPage />);
    await screen.findByText('老王');
    fireEvent.click(screen.getByRole('button', { name: '在线录音' }));
    expect(screen.getByText('准备录音')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '开始录音' }));
    await screen.findByText('正在录音');
    fireEvent.click(screen.getByRole('button', { name: '停止' }));
    await screen.findByText('录音完成');
    expect(trackStop).toHaveBeenCalled();
    const save = screen.getByRole('button', { name: '保存音源' });
    expect(save).toHaveProperty('disabled', true);
    fireEvent.change(screen.getByLabelText('录音名称'), { target: { value: '  阿婆 川音 ' } });
    fireEvent.click(save);
    await waitFor(() => expect(screen.queryByTestId('voice-recorder')).toBeNull());
    const file = formOf(0).get('file') as File;
    expect(file.name).toBe('阿婆 川音.wav');
    expect(file.type).toBe('audio/wav');
    expect(formOf(0).get('name')).toBe('阿婆 川音');
  });

  it.each([
    ['stopped after a double click', async () => {
      fireEvent.click(screen.getByRole('button', { name: '停止' }));
    }, 'start twice'],
    ['cancelled while the microphone is asked for', async () => {
      fireEvent.click(screen.getByRole('button', { name: '取消' }));
    }, 'before the answer'],
    ['left while the microphone is asked for', async (unmount: () => void) => unmount(), 'before the answer'],
  ])('leaves no microphone track live when %s', async (_, end, when) => {
    const held = holdCalls<MediaStream>();
    const stops: Array<ReturnType<typeof vi.fn>> = [];
    (navigator.mediaDevices.getUserMedia as ReturnType<typeof vi.fn>).mockImplementation(held.fn);
    const answer = (i: number) => {
      const stop = vi.fn();
      stops.push(stop);
      return act(async () => held.calls[i].resolve({ getTracks: () => [{ stop }] } as unknown as MediaStream));
    };
    const { unmount } = render(<VoiceSourcesPage />);
    await screen.findByText('老王');
    fireEvent.click(screen.getByRole('button', { name: '在线录音' }));
    const startButton = screen.getByRole('button', { name: '开始录音' });
    fireEvent.click(startButton);
    if (when === 'start twice') {
      fireEvent.click(startButton);
      await answer(0);
      await screen.findByText('正在录音');
      expect(held.calls).toHaveLength(1);
      await end(unmount);
    } else {
      await end(unmount);
      await answer(0);
    }
    expect(stops).toHaveLength(1);
    expect(stops[0]).toHaveBeenCalled();
  });

  it('reports a refused microphone and stays ready', async () => {
    (navigator.mediaDevices.getUserMedia as ReturnType<typeof vi.fn>).mockRejectedValueOnce(new Error('Permission denied'));
    render(<VoiceSourcesPage />);
    await screen.findByText('老王');
    fireEvent.click(screen.getByRole('button', { name: '在线录音' }));
    fireEvent.click(screen.getByRole('button', { name: '开始录音' }));
    await screen.findByText('无法访问麦克风：Permission denied');
    expect(screen.getByText('准备录音')).toBeTruthy();
  });
});
