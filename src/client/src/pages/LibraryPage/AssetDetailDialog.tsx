import { useState } from 'react';
import { Check, Loader2, Trash2 } from 'lucide-react';
import { Badge, Button, ConfirmButton, ErrorNotice, Input, Label, Modal } from '@/components/ui';
import { useSingleFlight } from '@/hooks/useSingleFlight';
import { mediaUrl } from '@/lib/api';
import { errorText } from '@/lib/errors';
import type { Asset } from '@/lib/types';
import { nameInText } from '@/lib/userText';

export interface AssetDetailDialogProps {
  asset: Asset;
  title: string;
  /** Rejects when the save failed; the dialog then keeps its fields and shows why. */
  onSave: (name: string, remark: string) => Promise<void>;
  onDelete: () => Promise<void>;
  onClose: () => void;
}

/** One library asset: all its pictures, rename, remark, and delete of the record only. */
export function AssetDetailDialog({ asset, title, onSave, onDelete, onClose }: AssetDetailDialogProps) {
  const [name, setName] = useState(asset.name);
  const [remark, setRemark] = useState(asset.remark ?? '');
  const saving = useSingleFlight();
  const deleting = useSingleFlight();
  const [error, setError] = useState('');

  const changed = name.trim() !== asset.name || remark.trim() !== (asset.remark ?? '');
  const files = asset.files ?? [];

  const save = async () => {
    if (!changed) return;
    await saving.run(async () => {
      setError('');
      try {
        await onSave(name.trim() || asset.name, remark.trim());
      } catch (e) {
        // the fields stay for another try
        setError(errorText(e));
      }
    });
  };

  const remove = () =>
    deleting.run(async () => {
      setError('');
      try {
        await onDelete();
      } catch (e) {
        setError(errorText(e));
      }
    });

  return (
    <Modal title={title} width="2xl" onClose={onClose}>
      <div className="space-y-4" data-testid="asset-detail">
        <div className="space-y-2">
          {files.map((file, i) => {
            const url = mediaUrl(file.path);
            return url ? (
              <img key={`${file.path}-${i}`} src={url} alt={`${asset.name} ${i + 1}`} className="mx-auto max-h-[40vh] rounded-md object-contain" />
            ) : null;
          })}
        </div>
        <div className="grid gap-3 sm:grid-cols-2">
          <div className="space-y-1.5">
            <Label htmlFor="asset-name">名称</Label>
            <Input id="asset-name" value={name} onChange={(e) => setName(e.target.value)} />
          </div>
          <div className="space-y-1.5">
            <Label htmlFor="asset-remark">备注（是谁 / 用途 / 适用剧集…）</Label>
            <Input
              id="asset-remark"
              value={remark}
              onChange={(e) => setRemark(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && !e.nativeEvent.isComposing) void save();
              }}
            />
          </div>
        </div>
        {error && <ErrorNotice size="sm">{error}</ErrorNotice>}
        <div className="flex flex-wrap items-center gap-2">
          <Button needsBackend size="sm" disabled={!changed || saving.pending} onClick={() => void save()}>
            {saving.pending ? <Loader2 className="animate-spin" /> : <Check />}
            保存
          </Button>
          {files.length > 1 && <Badge variant="outline">{files.length} 张图</Badge>}
          <div className="ml-auto flex items-center gap-2">
            {/* The record goes, the files stay: the confirmation says so and waits without a time limit. */}
            <ConfirmButton
              needsBackend
              size="sm"
              variant="ghost"
              idleClassName="text-destructive"
              windowMs={null}
              disabled={deleting.pending}
              armedTitle={`删除素材「${nameInText(asset.name)}」的记录`}
              armedNote="仅移除记录，图片文件保留在工作区"
              armedChildren="确认删除"
              cancelChildren="取消"
              onConfirm={() => void remove()}
            >
              <Trash2 />
              删除
            </ConfirmButton>
          </div>
        </div>
      </div>
    </Modal>
  );
}
