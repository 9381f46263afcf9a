import { useEffect, useState } from 'react';
import { Loader2 } from 'lucide-react';
import { CardFormFields, useCardDraft } from '@/components/CardForm';
import { Button, ErrorNotice, Modal } from '@/components/ui';
import { stripExtension } from './fileNames';

export interface PhotoCardDialogProps {
  file: File;
  busy: boolean;
  /** The list's last failure, shown here while the dialog covers the list. */
  error?: string;
  onCreate: (name: string, appearance: string) => void;
  onClose: () => void;
}

/** A new character card from one photo: name it (no placeholder names), optionally describe it. */
export function PhotoCardDialog({ file, busy, error, onCreate, onClose }: PhotoCardDialogProps) {
  const { draft, trimmed, problem, valid } = useCardDraft(stripExtension(file.name).trim());
  const [preview, setPreview] = useState<string | undefined>();

  useEffect(() => {
    const url = URL.createObjectURL(file);
    setPreview(url);
    return () => URL.revokeObjectURL(url);
  }, [file]);

  return (
    <Modal title="上传图片 · 新建角色" width="2xl" onClose={onClose}>
      <div className="flex gap-4" data-testid="create-card-dialog">
        <div className="w-40 shrink-0">
          {preview && <img src={preview} alt="待上传" className="aspect-[3/4] w-full rounded-lg border object-cover" />}
        </div>
        <div className="min-w-0 flex-1 space-y-3">
          <CardFormFields
            draft={draft}
            problem={problem}
            nameHint="姓氏 + 身份最稳（如「张老汉」「王阿姨」）"
            namePlaceholder="例：张老汉"
            appearanceLabel="外貌描述串（可留空，进详情再补）"
          />
          {error && <ErrorNotice size="sm">{error}</ErrorNotice>}
          <div className="flex justify-end gap-2">
            <Button variant="outline" onClick={onClose}>
              取消
            </Button>
            <Button needsBackend disabled={!valid || busy} onClick={() => onCreate(trimmed.name, trimmed.appearance)}>
              {busy && <Loader2 className="animate-spin" />}
              上传并建卡
            </Button>
          </div>
        </div>
      </div>
    </Modal>
  );
}
