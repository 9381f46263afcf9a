import { cn } from '@/lib/utils';

export interface UserTextProps {
  /** The name as the user gave it. */
  children: string;
  /** Lines it may take before it is cut; the whole name stays in the tooltip. */
  lines?: 1 | 2 | 3;
  className?: string;
}

const CLAMP = { 2: 'line-clamp-2', 3: 'line-clamp-3' } as const;

/**
 * A name the user gave, shown beside the app's own text: isolated for the bidirectional
 * algorithm (its direction is its own and stops at its end) and held to one line or a few.
 */
export function UserText({ children, lines = 1, className }: UserTextProps) {
  return (
    <bdi
      dir="auto"
      title={children}
      data-user-text=""
      className={cn(
        'min-w-0 max-w-full',
        lines === 1 ? 'inline-block truncate align-bottom' : cn(CLAMP[lines], '[overflow-wrap:anywhere]'),
        className,
      )}
    >
      {children}
    </bdi>
  );
}
