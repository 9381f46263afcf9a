import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type MutableRefObject,
} from 'react';
import { Sparkles } from 'lucide-react';
import { Modal, UserText } from '@/components/ui';
import { WindowedRows } from '@/components/WindowedRows';
import { stepAnimations } from '@/app/motion';
import { useSharedRef } from '@/hooks/useSharedRef';
import { useWindowedList } from '@/hooks/useWindowedList';
import type { AskUserAnswer } from './askUser';
import { AskUserCard } from './AskUserCard';
import { askCallHolder } from './useAnswerFocus';
import { CardStateProvider } from './cardState';
import { ToolCallCard } from './ToolCallCard';
import { MESSAGE_REGION, MESSAGE_REGION_RING } from './scrollByKey';
import type { ChatMessage, LoosePart } from './types';
import { partsOf } from './types';

export interface ChatMessageListProps {
  messages: ChatMessage[];
  streaming: boolean;
  onToolAnswer: (toolCallId: string, answer: AskUserAnswer) => void;
  /** The scrolling region of the messages, which the keyboard can reach and scroll. */
  regionRef?: MutableRefObject<HTMLDivElement | null>;
}

/** A reader this close to the end (in pixels) is taken to be following it. */
const FOLLOW_DISTANCE = 160;
/** Frames a second of the backdrop's drift, and how long it drifts on after the last input. */
const BACKDROP_FPS = 2;
const BACKDROP_IDLE_MS = 15_000;

export function ChatMessageList(props: ChatMessageListProps) {
  // Cards keep their state here while their rows are scrolled out and back.
  return (
    <CardStateProvider>
      <MessageListView {...props} />
    </CardStateProvider>
  );
}

function MessageListView({ messages, streaming, onToolAnswer, regionRef }: ChatMessageListProps) {
  const [preview, setPreview] = useState<{ src: string; name: string } | null>(null);
  const onPreview = useCallback((src: string, name: string) => setPreview({ src, name }), []);
  const endRef = useRef<HTMLDivElement>(null);
  const [scrollerRef, setScroller] = useSharedRef(regionRef);

  // Only the messages near the viewport are rendered; a long conversation costs what a
  // screenful does. While the reader follows the end, the rows are taken from the end.
  const following = useRef(true);
  // Every change of the list, each streamed chunk included, brings the newest content into
  // view: the rows of this very render are already taken from the end.
  const seen = useRef(messages);
  if (seen.current !== messages) {
    seen.current = messages;
    following.current = true;
  }
  const list = useWindowedList({
    count: messages.length,
    keyOf: (i) => messages[i].id,
    estimate: 120,
    scrollRef: scrollerRef,
    followEnd: useCallback(() => following.current, []),
  });

  useEffect(() => {
    endRef.current?.scrollIntoView?.({ block: 'end' });
  }, [messages]);

  // Rows measured after the jump change the height below; a follower stays at the end.
  useLayoutEffect(() => {
    const scroller = scrollerRef.current;
    if (scroller && following.current) scroller.scrollTop = scroller.scrollHeight;
  });

  // When the area shrinks (the progress strip appears, the window gets smaller) a reader who
  // was at the end stays there; one who scrolled up to read is left alone.
  useEffect(() => {
    const scroller = scrollerRef.current;
    if (!scroller) return;
    const fromEnd = () => scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight;
    const onScroll = () => {
      following.current = fromEnd() < FOLLOW_DISTANCE;
    };
    scroller.addEventListener('scroll', onScroll, { passive: true });
    const observer =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            if (fromEnd() < FOLLOW_DISTANCE) endRef.current?.scrollIntoView?.({ block: 'end' });
          });
    observer?.observe(scroller);
    return () => {
      scroller.removeEventListener('scroll', onScroll);
      observer?.disconnect();
    };
  }, []);

  // The backdrop drifts slowly: a few frames a second look the same as sixty.
  const backdropRef = useRef<HTMLDivElement>(null);
  useEffect(() => (backdropRef.current ? stepAnimations(backdropRef.current, BACKDROP_FPS, BACKDROP_IDLE_MS) : undefined), []);

  const last = messages[messages.length - 1];
  const waiting = streaming && (!last || last.role !== 'assistant');

  return (
    <div className="relative min-h-0 flex-1 overflow-hidden" data-testid="message-list">
      <div ref={backdropRef} aria-hidden className="ov-stepped pointer-events-none absolute inset-0 overflow-hidden">
        <div className="ov-aurora-blob ov-blob-primary absolute top-10 -left-24 size-72" />
        <div className="ov-aurora-blob ov-aurora-delay ov-blob-amber absolute -right-28 bottom-6 size-80" />
        <div className="ov-grid-layer absolute inset-0" />
      </div>
      <div
        ref={setScroller}
        {...MESSAGE_REGION}
        data-testid="message-region"
        className={`relative h-full overflow-y-auto ${MESSAGE_REGION_RING}`}
      >
        <div className="mx-auto flex max-w-2xl flex-col px-4 py-6">
          {/* 1rem between messages, and before the waiting line. */}
          <WindowedRows list={list} rowClassName={(index) => (index < messages.length - 1 || waiting ? 'pb-4' : undefined)}>
            {(index) => (
              <MessageItem message={messages[index]} streaming={streaming} onToolAnswer={onToolAnswer} onPreview={onPreview} />
            )}
          </WindowedRows>
          {waiting && (
            <div className="flex items-center gap-2 pl-9 font-mono text-xs text-muted-foreground" data-testid="waiting">
              <span className="flex gap-1">
                <span className="ov-dot size-1.5 rounded-full bg-primary" />
                <span className="ov-dot ov-dot-2 size-1.5 rounded-full bg-primary" />
                <span className="ov-dot ov-dot-3 size-1.5 rounded-full bg-primary" />
              </span>
              AI 导演编排中…
            </div>
          )}
          <div ref={endRef} />
        </div>
      </div>
      {preview && (
        <Modal title={<UserText>{preview.name}</UserText>} width="3xl" onClose={() => setPreview(null)}>
          <div className="flex justify-center">
            <img src={preview.src} alt={preview.name} className="max-h-[75vh] max-w-full object-contain" />
          </div>
        </Modal>
      )}
    </div>
  );
}

// A finished message renders again only when its own object, or the streaming flag its
// question cards read, changes.
const MessageItem = memo(function MessageItem({
  message,
  streaming,
  onToolAnswer,
  onPreview,
}: {
  message: ChatMessage;
  streaming: boolean;
  onToolAnswer: ChatMessageListProps['onToolAnswer'];
  onPreview: (src: string, name: string) => void;
}) {
  const isUser = message.role === 'user';
  const parts = partsOf(message);
  return (
    <div className={isUser ? 'flex flex-col items-end gap-2' : 'flex flex-col items-start gap-2'} data-role={message.role}>
      {parts.map((part, i) => (
        <PartView
          key={typeof part.toolCallId === 'string' ? part.toolCallId : `${part.type}-${i}`}
          part={part}
          isUser={isUser}
          streaming={streaming}
          onToolAnswer={onToolAnswer}
          onPreview={onPreview}
        />
      ))}
    </div>
  );
});

function PartView({
  part,
  isUser,
  streaming,
  onToolAnswer,
  onPreview,
}: {
  part: LoosePart;
  isUser: boolean;
  streaming: boolean;
  onToolAnswer: ChatMessageListProps['onToolAnswer'];
  onPreview: (src: string, name: string) => void;
}) {
  if (part.type === 'text') {
    const text = typeof part.text === 'string' ? part.text : '';
    if (text.trim() === '') return null;
    if (isUser) {
      // The user's own words: their direction is their own and ends with the bubble.
      return (
        <div
          data-testid="user-bubble"
          dir="auto"
          className="max-w-[85%] rounded-2xl rounded-br-md bg-gradient-to-br from-primary to-primary/80 px-3.5 py-2 text-[15px] whitespace-pre-wrap break-words text-primary-foreground shadow-[0_4px_18px_-6px_var(--color-primary)]"
        >
          {text}
        </div>
      );
    }
    return (
      <div className="flex max-w-[92%] items-start gap-2">
        <div className="flex size-7 shrink-0 items-center justify-center rounded-lg bg-gradient-to-br from-primary to-amber-400 text-white">
          <Sparkles className="size-4" />
        </div>
        <div
          data-testid="assistant-bubble"
          className="min-w-0 rounded-2xl rounded-tl-md border bg-card/80 px-3.5 py-2 text-[15px] whitespace-pre-wrap break-words backdrop-blur-sm"
        >
          {text}
        </div>
      </div>
    );
  }
  if (part.type === 'tool-ask_user') {
    return (
      <div className="w-full max-w-[92%] pl-9" {...askCallHolder(part.toolCallId)}>
        <AskUserCard part={part} streaming={streaming} onToolAnswer={onToolAnswer} />
      </div>
    );
  }
  if (part.type.startsWith('tool-')) {
    return (
      <div className="w-full max-w-[92%] pl-9">
        <ToolCallCard part={part} onPreview={onPreview} />
      </div>
    );
  }
  return null;
}
