import { cn } from '@/lib/utils';

export interface LoadingStateProps {
  label?: string;
  className?: string;
}

export function LoadingState({ label = '加载中…', className }: LoadingStateProps) {
  return <div className={cn('px-5 py-24 text-center text-sm text-muted-foreground', className)}>{label}</div>;
}
