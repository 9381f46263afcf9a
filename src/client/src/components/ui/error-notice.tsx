import * as React from 'react';
import { TriangleAlert } from 'lucide-react';
import { cn } from '@/lib/utils';

export interface ErrorNoticeProps {
  size?: 'xs' | 'sm';
  className?: string;
  children?: React.ReactNode;
}

export function ErrorNotice({ size = 'xs', className, children }: ErrorNoticeProps) {
  return (
    <div
      role="alert"
      className={cn(
        'flex items-start gap-2 rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-destructive',
        size === 'sm' ? 'text-sm' : 'text-xs',
        className,
      )}
    >
      <TriangleAlert className="mt-px size-3.5 shrink-0" />
      <span className="min-w-0 break-words">{children}</span>
    </div>
  );
}
