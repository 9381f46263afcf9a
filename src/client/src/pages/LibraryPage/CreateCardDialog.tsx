import { useEffect, useState } from 'react';
import { Loader2 } from 'lucide-react';
import { Button, ErrorNotice, Input, Label, Modal, Textarea } from '@/components/ui';
import { APPEARANCE_MAX_CHARS, APPEARANCE_PLACEHOLDER } from '@/lib/character-card';
import { cardNameProblem } from './cardRules';
import { stripExtension } from './fileNames';

export interface CreateCardDialogProps {
  file: File;
  busy: boolean;
  /** The list's last failure, shown here while the dialog covers the list. */
  error?: string;
  onCreate: (name: string, appearance: string) => void;
  onClose: () => void;
}

/** A new character card from one photo: name it (no placeholder names), optionally describe it. */
export function CreateCardDialog({ file, busy, error, onCreate, onClose }: CreateCardDialogProps) {
  const [name, setName] = useState(() => stripExtension(file.name).trim());
  const [appearance, setAppearance] = useState('');
  const [preview, setPreview] = useState<string | undefined>();

  useEffect(() => {
    const url = URL.createObjectURL(file);
    setPreview(url);
    return () => URL.revokeObjectURL(url);
  }, [file]);

  const trimmed = name.trim();
  // A blank name only keeps the button off; the hint below says what to type.
  const problem = trimmed === '' ? null : cardNameProblem(trimmed);
  const valid = trimmed !== '' && problem === null;

  return (
    <Modal title="上传图片 · 新建角色" width="2xl" onClose={onClose}>
      <div className="flex gap-4" data-testid="create-card-dialog">
        <div className="w-40 shrink-0">
          {preview && <img src={preview} alt="待上传" className="aspect-[3/4] w-full rounded-lg border object-cover" />}
        </div>
        <div className="min-w-0 flex-1 space-y-3">
          <div className="space-y-1.5">
            <Label htmlFor="create-card-name">角色名（分镜里用的称呼）</Label>
            <Input id="create-card-name" autoFocus placeholder="例：张老汉" value={name} onChange={(e) => setName(e.target.value)} />
            {problem ? (
              <p className="text-xs text-red-600 dark:text-red-400">{problem}</p>
            ) : (
              <p className="text-xs text-muted-foreground">姓氏 + 身份最稳（如「张老汉」「王阿姨」）</p>
            )}
          </div>
          <div className="space-y-1.5">
            <div className="flex items-center">
              <Label htmlFor="create-card-appearance" className="flex-1">
                外貌描述串（可留空，进详情再补）
              </Label>
              <span className="text-xs tabular-nums text-muted-foreground">
                {appearance.length}/{APPEARANCE_MAX_CHARS}
              </span>
            </div>
            <Textarea
              id="create-card-appearance"
              rows={3}
              maxLength={APPEARANCE_MAX_CHARS}
              placeholder={APPEARANCE_PLACEHOLDER}
              value={appearance}
              onChange={(e) => setAppearance(e.target.value)}
            />
          </div>
          {error && <ErrorNotice size="sm">{error}</ErrorNotice>}
          <div className="flex justify-end gap-2">
            <Button variant="outline" onClick={onClose}>
              取消
            </Button>
            <Button needsBackend disabled={!valid || busy} onClick={() => onCreate(trimmed, appearance.trim())}>
              {busy && <Loader2 className="animate-spin" />}
              上传并建卡
            </Button>
          </div>
        </div>
      </div>
    </Modal>
  );
}
