import { BookOpen, Clapperboard, Mic, Sparkles, Video, type LucideIcon } from 'lucide-react';
import { CONSOLE_TEMPLATES, type ConsoleTemplate } from './consoleHelpers';

const ICONS: Record<ConsoleTemplate['key'], LucideIcon> = {
  commerce: Mic,
  explainer: BookOpen,
  drama: Clapperboard,
  recreate: Video,
};

export function TemplateGrid({ onSend }: { onSend: (text: string) => void }) {
  return (
    <div className="w-full">
      <div className="mb-2 flex items-center gap-1.5 text-xs font-medium text-muted-foreground">
        <Sparkles className="size-3.5" />
        从模板开始
      </div>
      <div className="grid grid-cols-2 gap-2 lg:grid-cols-4">
        {CONSOLE_TEMPLATES.map((t) => {
          const Icon = ICONS[t.key];
          return (
            <button
              key={t.key}
              type="button"
              data-testid="template-card"
              onClick={() => onSend(t.prompt)}
              className="flex flex-col items-start gap-1.5 rounded-xl border bg-card/80 p-3 text-left transition-colors hover:border-primary/50 hover:bg-primary/5"
            >
              <Icon className="size-4 text-primary" />
              <span className="text-sm font-medium">{t.name}</span>
              <span className="text-[11px] text-muted-foreground">{t.description}</span>
            </button>
          );
        })}
      </div>
    </div>
  );
}
