import { useState } from 'react';
import { Plus } from 'lucide-react';
import { Button, Input, Label, Modal, Textarea } from '@/components/ui';
import { APPEARANCE_MAX_CHARS, APPEARANCE_PLACEHOLDER, isGenericCharName } from '@/lib/character-card';
import type { AssetNeed } from '@/lib/types';

/** What the binder asks a new card for: the dialog's title and the need's name and description as a start. */
export interface CreateRequest {
  title: string;
  name: string;
  appearance: string;
  need: AssetNeed;
}

/** Creates a card for a need; the name must be one a storyboard can refer to. */
export function CreateCardDialog({
  request,
  saving,
  onCreate,
  onClose,
}: {
  request: CreateRequest;
  saving: boolean;
  onCreate: (name: string, appearance: string) => void;
  onClose: () => void;
}) {
  const [name, setName] = useState(request.name);
  const [appearance, setAppearance] = useState(request.appearance);
  const trimmed = name.trim();
  const generic = isGenericCharName(name);
  const usable = trimmed !== '' && !generic;
  return (
    <Modal width="2xl" title={request.title} onClose={onClose}>
      <div className="space-y-3" data-testid="create-card-dialog">
        <div className="space-y-1.5">
          <Label htmlFor="cast-new-name">角色名（分镜里用的称呼）</Label>
          <Input id="cast-new-name" autoFocus value={name} onChange={(e) => setName(e.target.value)} />
          {trimmed !== '' && generic ? (
            <p className="text-xs text-destructive">
              「{trimmed}」这类占位名不能用 —— 分镜里写的是剧情称呼，名字对不上就认不出是谁出镜
            </p>
          ) : (
            <p className="text-xs text-muted-foreground">用剧情里的称呼（姓氏 + 身份最稳，如「张老汉」）</p>
          )}
        </div>
        <div className="space-y-1.5">
          <Label htmlFor="cast-new-appearance">外貌描述串（逐字拼进每一镜的画面提示词）</Label>
          <Textarea
            id="cast-new-appearance"
            rows={3}
            maxLength={APPEARANCE_MAX_CHARS}
            placeholder={APPEARANCE_PLACEHOLDER}
            value={appearance}
            onChange={(e) => setAppearance(e.target.value)}
          />
          <div className="flex gap-2 text-[11px] text-muted-foreground">
            <span className="flex-1">
              最好写看得见的特征：年龄段、发型发色、面部特征、体型、常穿的衣服 —— 这串字会被逐字拼进每一镜的画面提示词
            </span>
            <span className="tabular-nums">
              {appearance.length}/{APPEARANCE_MAX_CHARS}
            </span>
          </div>
        </div>
        <div className="flex items-center gap-2 border-t pt-3">
          <span className="text-xs text-muted-foreground">建好后记得挑定妆照</span>
          <div className="ml-auto flex gap-2">
            <Button size="sm" variant="outline" onClick={onClose}>
              取消
            </Button>
            <Button needsBackend size="sm" disabled={!usable || saving} onClick={() => onCreate(trimmed, appearance.trim())}>
              <Plus />
              建这张卡
            </Button>
          </div>
        </div>
      </div>
    </Modal>
  );
}
