import { useState } from 'react';
import { Link, Loader2 } from 'lucide-react';
import { Button, Modal, Textarea } from '@/components/ui';
import { errorText } from '@/lib/errors';

export interface FetchVideoDialogProps {
  open: boolean;
  onClose: () => void;
  onFetch: (text: string) => Promise<void>;
}

const PLACEHOLDER =
  '例如：https://www.douyin.com/video/7350000000000000000\n或整段口令：7.94 复制打开抖音… https://v.douyin.com/iAbCdEf/ …';

/** Takes a video share link or a whole share text; the back end finds the link in it. */
export function FetchVideoDialog({ open, onClose, onFetch }: FetchVideoDialogProps) {
  const [text, setText] = useState('');
  const [error, setError] = useState('');
  const [fetching, setFetching] = useState(false);
  if (!open) return null;

  const blank = text.trim() === '';
  const submit = async () => {
    const value = text.trim();
    if (value === '' || fetching) return;
    setFetching(true);
    setError('');
    try {
      await onFetch(value);
      setText('');
      onClose();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setFetching(false);
    }
  };

  return (
    <Modal
      width="lg"
      title={
        <span className="flex items-center gap-2">
          <Link className="size-4" />
          从链接抓取视频
        </span>
      }
      onClose={fetching ? undefined : onClose}
    >
      <div className="flex flex-col gap-3" data-testid="fetch-video-dialog">
        <p className="text-muted-foreground">
          支持抖音视频链接或整段分享口令（自动识别其中的链接）。 抓取后视频自动入库，并让智能体解析学习、给出二创方案。
        </p>
        <Textarea
          rows={4}
          autoFocus
          value={text}
          disabled={fetching}
          placeholder={PLACEHOLDER}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
              e.preventDefault();
              void submit();
            }
          }}
        />
        {error && (
          <div role="alert" className="rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-xs text-destructive">
            {error}
          </div>
        )}
        <div className="flex justify-end gap-2">
          <Button variant="ghost" disabled={fetching} onClick={onClose}>
            取消
          </Button>
          <Button disabled={fetching || blank} onClick={() => void submit()}>
            {fetching && <Loader2 className="animate-spin" />}
            {fetching ? '抓取中（约 10–30 秒）…' : '抓取并解析'}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
