import { Plus } from 'lucide-react';
import { CardFormFields, useCardDraft } from '@/components/CardForm';
import { Button, Modal } from '@/components/ui';
import type { AssetNeed } from '@/lib/types';

/** What the binder asks a new card for: the dialog's title and the need's name and description as a start. */
export interface CreateRequest {
  title: string;
  name: string;
  appearance: string;
  need: AssetNeed;
}

/** Creates a card for a need; the name must be one a storyboard can refer to. */
export function NewCastCardDialog({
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
  const { draft, trimmed, problem, valid } = useCardDraft(request.name, request.appearance);
  return (
    <Modal width="2xl" title={request.title} onClose={onClose}>
      <div className="space-y-3" data-testid="create-card-dialog">
        <CardFormFields
          draft={draft}
          problem={problem}
          nameHint="用剧情里的称呼（姓氏 + 身份最稳，如「张老汉」）"
          appearanceLabel="外貌描述串（逐字拼进每一镜的画面提示词）"
          appearanceHint="最好写看得见的特征：年龄段、发型发色、面部特征、体型、常穿的衣服 —— 这串字会被逐字拼进每一镜的画面提示词"
        />
        <div className="flex items-center gap-2 border-t pt-3">
          <span className="text-xs text-muted-foreground">建好后记得挑定妆照</span>
          <div className="ml-auto flex gap-2">
            <Button size="sm" variant="outline" onClick={onClose}>
              取消
            </Button>
            <Button needsBackend size="sm" disabled={!valid || saving} onClick={() => onCreate(trimmed.name, trimmed.appearance)}>
              <Plus />
              建这张卡
            </Button>
          </div>
        </div>
      </div>
    </Modal>
  );
}
