import { useRouteHeading } from '@/app/routeFocus';
import { PromptEditor } from './PromptsPage/PromptEditor';

/** Per-module prompt template overrides, with local draft versions. */
export function PromptsPage() {
  const pageHeading = useRouteHeading();
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="prompts-page">
      <header className="flex shrink-0 items-baseline gap-3 border-b px-5 py-3">
        <h1 ref={pageHeading} tabIndex={-1} className="text-lg font-semibold outline-none">提示词</h1>
        <p className="hidden text-xs text-muted-foreground lg:block">
          各 AI 模块的提示词模板；自定义为空 = 回落内置默认，改文案只影响对应环节的产出风格
        </p>
      </header>
      <PromptEditor />
    </div>
  );
}
