import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Check, Clock, Coins, Copy, Film, Image as ImageIcon, Layers, Loader2, Save } from 'lucide-react';
import { Button, Input, Label } from '@/components/ui';
import { useLatest } from '@/hooks/useLatest';
import { localApi } from '@/lib/api';
import { cn } from '@/lib/utils';
import type { AskUserAnswer, CostPreviewAnswer } from './askUser';
import { AnsweredChip, ConfirmCard, QuestionFrame } from './QuestionCards';
import {
  DEFAULT_COST_CONFIG,
  MIN_SECONDS_PER_TOPIC,
  costClipboardText,
  estimateRequestBody,
  formatMoney,
  parseCostEstimate,
  secondsFromInput,
  type CostAspectRatio,
  type CostEstimate,
  type CostPreviewConfig,
  type CostResolution,
} from './costEstimate';
import { isPlainObject } from './types';
import { useCardState } from './cardState';

const ASPECTS: CostAspectRatio[] = ['9:16', '16:9', '1:1'];
const RESOLUTIONS: CostResolution[] = ['480p', '768p', '1080p'];
const FLASH_MS = 1_500;

export interface CostPreviewCardProps {
  stateKey?: string;
  question: string;
  estimate: unknown;
  answered: CostPreviewAnswer | null;
  busy: boolean;
  onAnswer: (answer: AskUserAnswer) => void;
}

/** A confirmed configuration travels in the answer; a rebuilt answered card prices that one again. */
function initialConfig(answered: CostPreviewAnswer | null): CostPreviewConfig {
  const c = answered?.config;
  if (!isPlainObject(c)) return DEFAULT_COST_CONFIG;
  return {
    ...DEFAULT_COST_CONFIG,
    aspectRatio: ASPECTS.includes(c.aspectRatio as CostAspectRatio) ? (c.aspectRatio as CostAspectRatio) : DEFAULT_COST_CONFIG.aspectRatio,
    resolution: RESOLUTIONS.includes(c.resolution as CostResolution) ? (c.resolution as CostResolution) : DEFAULT_COST_CONFIG.resolution,
    secondsPerTopic:
      typeof c.secondsPerTopic === 'number' && c.secondsPerTopic >= MIN_SECONDS_PER_TOPIC ? c.secondsPerTopic : DEFAULT_COST_CONFIG.secondsPerTopic,
    realVideo: c.realVideo === true,
  };
}

function useFlash(): [boolean, () => void] {
  const [on, setOn] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);
  const flash = () => {
    setOn(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setOn(false), FLASH_MS);
  };
  return [on, flash];
}

export function CostPreviewCard({ stateKey, question, estimate, answered, busy, onAnswer }: CostPreviewCardProps) {
  const base = useMemo(() => parseCostEstimate(estimate), [estimate]);
  const [config, setConfig] = useCardState<CostPreviewConfig>(stateKey && `${stateKey}:config`, () => initialConfig(answered));
  const [secondsText, setSecondsText] = useCardState(stateKey && `${stateKey}:seconds`, () => String(config.secondsPerTopic));
  const [draftSaved, flashDraft] = useFlash();
  const [copied, flashCopied] = useFlash();

  const { aspectRatio, resolution, secondsPerTopic, realVideo } = config;
  // Each change of the configuration is a new key: the request for the one before is aborted
  // and its reply dropped, so only the latest price lands.
  const requestBody = estimateRequestBody({ ...DEFAULT_COST_CONFIG, aspectRatio, resolution, secondsPerTopic, realVideo });
  const pricing = useLatest<CostEstimate | null>(base ? JSON.stringify(requestBody) : null, async (signal, key) =>
    parseCostEstimate(await localApi.post<unknown>('/agent/estimate-cost', JSON.parse(key), signal)),
  );
  const repricing = pricing.loading;
  // The last price stays while the next one is on its way, and when it fails; an unreadable
  // reply (null) brings the agent's own estimate back.
  const lastPriced = useRef<CostEstimate | null>(null);
  if (pricing.data !== undefined) lastPriced.current = pricing.data;
  const shown = lastPriced.current ?? base;
  if (!shown) {
    return (
      <ConfirmCard
        question={question}
        confirmLabel="确认投产"
        answered={answered ? { type: 'confirm', confirmed: answered.confirmed === true } : null}
        busy={busy}
        onAnswer={(a) => onAnswer({ type: 'cost_preview', confirmed: a.type === 'confirm' && a.confirmed })}
      />
    );
  }

  const videoText = shown.videoSeconds > 0 ? `${shown.videoSeconds}s` : '不用';

  if (answered) {
    return (
      <QuestionFrame question={question} kind="cost_preview" answered>
        <div className="grid grid-cols-4 gap-1.5">
          <Tile label="片段" value={String(shown.clips)} />
          <Tile label="生图" value={`${shown.images} 张`} />
          <Tile label="真视频" value={videoText} />
          <Tile label="约耗时" value={`${shown.minutes} 分钟`} />
        </div>
        <div className="mt-2 space-y-1 text-sm">
          <div className="flex justify-between rounded-md bg-primary/10 px-2 py-1 font-semibold text-primary">
            <span>高峰价</span>
            <span data-testid="cost-peak">{formatMoney(shown.peakTotalCNY)}</span>
          </div>
          <div className="flex justify-between px-2 text-muted-foreground">
            <span>空闲价</span>
            <span>{formatMoney(shown.idleTotalCNY)}</span>
          </div>
        </div>
        <div className="mt-2">
          <AnsweredChip>{answered.confirmed ? '已确认投产' : '暂不投产'}</AnsweredChip>
        </div>
      </QuestionFrame>
    );
  }

  const copy = () => {
    const text = costClipboardText(config, shown);
    const clipboard = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
    if (!clipboard || typeof clipboard.writeText !== 'function') return;
    clipboard.writeText(text).then(flashCopied, () => undefined);
  };

  return (
    <QuestionFrame question={question} kind="cost_preview">
      <div className="grid grid-cols-2 gap-x-3 gap-y-2.5">
        <Setting label="画幅">
          {ASPECTS.map((a) => (
            <Choice key={a} active={aspectRatio === a} disabled={busy} onClick={() => setConfig((c) => ({ ...c, aspectRatio: a }))}>
              {a}
            </Choice>
          ))}
        </Setting>
        <Setting label="画质">
          {RESOLUTIONS.map((r) => (
            <Choice key={r} active={resolution === r} disabled={busy} onClick={() => setConfig((c) => ({ ...c, resolution: r }))}>
              {r}
            </Choice>
          ))}
        </Setting>
        <Setting label="单集时长（秒）">
          <Input
            type="number"
            min={MIN_SECONDS_PER_TOPIC}
            aria-label="单集时长（秒）"
            className="h-8"
            value={secondsText}
            disabled={busy}
            onChange={(e) => {
              setSecondsText(e.target.value);
              const seconds = secondsFromInput(e.target.value);
              setConfig((c) => (c.secondsPerTopic === seconds ? c : { ...c, secondsPerTopic: seconds }));
            }}
            onBlur={() => setSecondsText(String(secondsPerTopic))}
          />
        </Setting>
        <Setting label="真视频片段">
          <Choice active={realVideo} disabled={busy} onClick={() => setConfig((c) => ({ ...c, realVideo: !c.realVideo }))} wide>
            {realVideo ? '开启（约 20% 镜头）' : '关闭（全生图动效）'}
          </Choice>
        </Setting>
      </div>
      {repricing && (
        <div className="mt-2 flex items-center gap-1.5 text-xs text-muted-foreground" data-testid="repricing">
          <Loader2 className="size-3.5 animate-spin" />
          正在重新估价…
        </div>
      )}
      <div className="mt-3 grid grid-cols-4 gap-1.5">
        <Tile icon={<Layers />} label="片段" value={String(shown.clips)} />
        <Tile icon={<ImageIcon />} label="生图" value={`${shown.images} 张`} />
        <Tile icon={<Film />} label="真视频" value={videoText} />
        <Tile icon={<Clock />} label="约耗时" value={`${shown.minutes} 分`} />
      </div>
      <div className="mt-2.5 space-y-1 rounded-lg border bg-background/60 p-2.5 text-sm">
        <PriceRow
          caption={`生图 ${shown.imageUnitCNY !== 0 ? `¥${shown.imageUnitCNY}/张` : ''} × ${shown.images}`}
          amount={shown.peakImageCNY}
        />
        {shown.videoSeconds > 0 && (
          <PriceRow
            caption={`真视频 ¥${shown.videoPeakUnitCNY.toFixed(3)}/s × ${shown.videoSeconds}s`}
            amount={shown.peakVideoCNY}
          />
        )}
        <PriceRow caption="配音" amount={shown.peakTtsCNY} />
        <div className="my-1.5 border-t" />
        <div className="flex items-center justify-between">
          <span className="flex items-center gap-1.5">
            <Coins className="size-3.5 text-primary" />
            高峰价（08–24 点）
          </span>
          <span className="font-bold text-primary" data-testid="cost-peak" data-priced={pricing.data !== undefined}>
            {formatMoney(shown.peakTotalCNY)}
          </span>
        </div>
        <div className={cn('flex items-center justify-between', shown.idleNow && 'text-emerald-600 dark:text-emerald-400')}>
          <span>{`空闲价（00–08 点）${shown.idleNow === true ? ' · 当前时段' : ''}`}</span>
          <span data-testid="cost-idle">{formatMoney(shown.idleTotalCNY)}</span>
        </div>
      </div>
      <div className="mt-3 flex flex-wrap gap-2">
        <Button size="sm" disabled={busy} onClick={() => onAnswer({ type: 'cost_preview', confirmed: true, config })}>
          {busy && <Loader2 className="animate-spin" />}
          确认投产
        </Button>
        <Button size="sm" variant="outline" disabled={busy} onClick={flashDraft}>
          {draftSaved ? <Check /> : <Save />}
          {draftSaved ? '已存草稿' : '保存草稿'}
        </Button>
        <Button size="sm" variant="outline" disabled={busy} onClick={copy}>
          {copied ? <Check /> : <Copy />}
          {copied ? '已复制' : '复制配置'}
        </Button>
        <Button size="sm" variant="ghost" disabled={busy} onClick={() => onAnswer({ type: 'cost_preview', confirmed: false, config })}>
          再改改
        </Button>
      </div>
    </QuestionFrame>
  );
}

function Setting({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex min-w-0 flex-col gap-1">
      <Label>{label}</Label>
      <div className="flex flex-wrap gap-1">{children}</div>
    </div>
  );
}

function Choice({
  active,
  disabled,
  onClick,
  wide,
  children,
}: {
  active: boolean;
  disabled: boolean;
  onClick: () => void;
  wide?: boolean;
  children: ReactNode;
}) {
  return (
    <Button
      type="button"
      size="sm"
      variant="outline"
      aria-pressed={active}
      disabled={disabled}
      onClick={onClick}
      className={cn('h-8 px-2.5 text-xs', wide && 'w-full', active && 'border-primary bg-primary/10 text-primary hover:bg-primary/15 hover:text-primary')}
    >
      {children}
    </Button>
  );
}

function Tile({ icon, label, value }: { icon?: ReactNode; label: string; value: string }) {
  return (
    <div className="flex min-w-0 flex-col items-center rounded-lg border bg-background/60 px-1 py-1.5 text-center">
      <span className="flex items-center gap-1 text-[11px] text-muted-foreground [&_svg]:size-3">
        {icon}
        {label}
      </span>
      <span className="truncate text-sm font-semibold tabular-nums">{value}</span>
    </div>
  );
}

function PriceRow({ caption, amount }: { caption: string; amount: number }) {
  return (
    <div className="flex items-center justify-between text-muted-foreground">
      <span className="truncate">{caption}</span>
      <span className="tabular-nums">{formatMoney(amount)}</span>
    </div>
  );
}
