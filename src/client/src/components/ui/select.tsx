import * as React from 'react';
import { ChevronDown } from 'lucide-react';
import { cn } from '@/lib/utils';

export const Select = React.forwardRef<HTMLSelectElement, React.SelectHTMLAttributes<HTMLSelectElement>>(
  ({ className, children, ...props }, ref) => (
    <div className="relative flex w-full items-center">
      <select
        ref={ref}
        data-slot="select"
        className={cn(
          'h-9 w-full appearance-none truncate rounded-md border border-input bg-background pl-3 pr-8 text-[15px] shadow-xs outline-none',
          'focus-visible:ring-2 focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50',
          className,
        )}
        {...props}
      >
        {children}
      </select>
      <ChevronDown className="pointer-events-none absolute right-2 size-4 text-muted-foreground" />
    </div>
  ),
);
Select.displayName = 'Select';
