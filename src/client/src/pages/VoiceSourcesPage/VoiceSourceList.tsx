// The voice sources as loaded: each with play, delete and its remark; in their place,
// the load's failure, its placeholder, or the empty box.

import { useState } from 'react';
import { Mic } from 'lucide-react';
import { LoadFailed, LoadingState } from '@/components/ui';
import { useArmedRow } from '@/hooks/useArmedRow';
import type { LoadView } from '@/hooks/useLoadView';
import { localApi } from '@/lib/api';
import { errorText } from '@/lib/errors';
import type { VoiceSource } from '@/lib/types';
import type { VoicePlayer } from './useVoicePlayer';
import { VoiceSourceCard } from './VoiceSourceCard';

interface VoiceSourceListProps {
  view: LoadView<VoiceSource[]>;
  reload: () => Promise<unknown>;
  player: VoicePlayer;
  /** Puts a failure on the page's error bar, or clears it with null. */
  say: (text: string | null) => void;
}

export function VoiceSourceList({ view, reload, player, say }: VoiceSourceListProps) {
  const sources = view.state === 'ready' ? view.data : null;
  const { armedId: armed, armFor } = useArmedRow();
  const [editing, setEditing] = useState<{ id: string; text: string } | null>(null);
  const [savingRemark, setSavingRemark] = useState<string | null>(null);

  const remove = async (source: VoiceSource) => {
    say(null);
    try {
      await localApi.delete(`/voice-sources/${encodeURIComponent(source.id)}`);
      player.stop(source.id);
    } catch (e) {
      say(errorText(e));
    }
    await reload();
  };

  const saveRemark = async () => {
    if (!editing) return;
    const { id, text } = editing;
    setEditing(null);
    const source = sources?.find((s) => s.id === id);
    const next = text.trim();
    if (next === (source?.remark ?? '').trim()) return;
    setSavingRemark(id);
    try {
      await localApi.patch(`/voice-sources/${encodeURIComponent(id)}`, next ? { remark: next } : {});
      await reload();
    } catch (e) {
      say(errorText(e));
    } finally {
      setSavingRemark(null);
    }
  };

  return view.state === 'failed' ? (
    <LoadFailed what="音源" error={view.error} onRetry={() => void reload()} className="py-10" />
  ) : sources === null ? (
    <LoadingState label="加载音源…" className="py-10" />
  ) : sources.length === 0 ? (
    <div className="flex flex-col items-center gap-2 rounded-xl border border-dashed px-6 py-10 text-center">
      <Mic className="size-6 text-muted-foreground" />
      <div className="text-sm font-medium">还没有音源</div>
      <p className="text-xs text-muted-foreground">
        上传一段人声后，选题·投料建任务就能选它做音色克隆；记得先在「出片后端 → 音色克隆」打开总开关
      </p>
    </div>
  ) : (
    <section className="space-y-2">
      <div className="flex items-baseline gap-2">
        <h2 className="text-[15px] font-semibold">我的音源</h2>
        <span className="text-xs text-muted-foreground">{sources.length} 条 · 备注越清楚越好挑</span>
      </div>
      <div className="grid gap-2.5 md:grid-cols-2">
        {sources.map((s) => (
          <VoiceSourceCard
            key={s.id}
            source={s}
            playing={player.playing === s.id}
            armed={armed === s.id}
            saving={savingRemark === s.id}
            editing={editing?.id === s.id ? editing.text : null}
            onPlay={() => player.toggle(s)}
            onArmedChange={armFor(s.id)}
            onDelete={() => void remove(s)}
            onEdit={() => setEditing({ id: s.id, text: s.remark ?? '' })}
            onEditText={(text) => setEditing({ id: s.id, text })}
            onEditSave={() => void saveRemark()}
            onEditCancel={() => setEditing(null)}
          />
        ))}
      </div>
    </section>
  );
}
