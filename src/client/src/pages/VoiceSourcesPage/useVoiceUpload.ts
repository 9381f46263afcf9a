// Adds a voice source: a picked or dropped file, or a recording made in the page.
// One upload at a time; its failure goes to the page's error bar.

import { useRef, useState } from 'react';
import { useAction } from '@/hooks/useAction';
import { useUploadProgress } from '@/hooks/useUploadProgress';
import { uploadForm, uploadProblem } from '@/lib/uploads';
import { encodeWav, stripExtension } from './voiceFormat';

export function useVoiceUpload(say: (text: string | null) => void, reload: () => Promise<unknown>) {
  const [hint, setHint] = useState('');
  const progress = useUploadProgress();
  const fileRef = useRef<HTMLInputElement>(null);
  const upload = useAction(say);

  const uploadFile = async (file: File | undefined) => {
    if (!file) return;
    const problem = uploadProblem(file, 'audio');
    if (problem) {
      say(problem);
      if (fileRef.current) fileRef.current.value = '';
      return;
    }
    await upload.run(async () => {
      setHint('');
      try {
        const form = new FormData();
        form.append('file', file);
        form.append('name', stripExtension(file.name));
        const reply = await uploadForm<{ hint?: string | null }>('/voice-sources/upload', form, { onProgress: progress.track(file.name) });
        if (reply?.hint) setHint(reply.hint);
        await reload();
      } finally {
        progress.clear();
        if (fileRef.current) fileRef.current.value = '';
      }
    });
  };

  const saveRecording = (recording: Blob, name: string): Promise<boolean> =>
    upload.run(async () => {
      try {
        const wav = await encodeWav(recording);
        const form = new FormData();
        form.append('file', new File([wav], `${name}.wav`, { type: 'audio/wav' }));
        form.append('name', name);
        await uploadForm('/voice-sources/upload', form, { onProgress: progress.track(`${name}.wav`) });
        await reload();
      } finally {
        progress.clear();
      }
    });

  return { uploading: upload.pending, progress: progress.status, hint, fileRef, uploadFile, saveRecording };
}
