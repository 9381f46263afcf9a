import * as React from 'react';
import { Slot } from '@radix-ui/react-slot';
import { cva, type VariantProps } from 'class-variance-authority';
import { useBackendGone } from '@/lib/backend-status';
import { cn } from '@/lib/utils';

export const buttonVariants = cva(
  "inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-md text-[15px] font-medium transition-[background-color,color,box-shadow,transform,opacity] duration-150 active:scale-[.97] disabled:pointer-events-none disabled:opacity-50 disabled:active:scale-100 [&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4 outline-none focus-visible:ring-2 focus-visible:ring-ring/50",
  {
    variants: {
      variant: {
        default: 'bg-primary text-primary-foreground font-semibold shadow-xs hover:bg-primary/90',
        destructive: 'bg-destructive text-destructive-foreground font-semibold shadow-xs hover:bg-destructive/90',
        outline: 'border bg-background shadow-xs hover:bg-accent hover:text-accent-foreground',
        secondary: 'bg-secondary text-secondary-foreground shadow-xs hover:bg-secondary/80',
        ghost: 'hover:bg-accent hover:text-accent-foreground',
      },
      size: {
        default: 'h-9 px-4 py-2 has-[>svg]:px-3',
        sm: 'h-8 gap-1.5 px-3 text-[13px] has-[>svg]:px-2.5',
        icon: 'size-9',
      },
    },
    defaultVariants: { variant: 'default', size: 'default' },
  },
);

export interface ButtonProps
  extends React.ButtonHTMLAttributes<HTMLButtonElement>,
    VariantProps<typeof buttonVariants> {
  /** Renders the single child element with the button's look (e.g. a link). */
  asChild?: boolean;
  /**
   * Its action asks the local back end: it is disabled while the back end is gone, since it
   * could only fail (the frame's notice offers the restart instead).
   */
  needsBackend?: boolean;
}

/** Disabled as asked, and, for an action that needs the back end, while the back end is gone. */
export function useActionDisabled(disabled: boolean | undefined, needsBackend: boolean | undefined): boolean {
  const gone = useBackendGone();
  return Boolean(disabled) || (Boolean(needsBackend) && gone);
}

export const Button = React.forwardRef<HTMLButtonElement, ButtonProps>(
  ({ className, variant, size, asChild = false, needsBackend, disabled, ...props }, ref) => {
    const Comp = asChild ? Slot : 'button';
    const off = useActionDisabled(disabled, needsBackend);
    return (
      <Comp
        ref={ref}
        data-slot="button"
        className={cn(buttonVariants({ variant, size }), className)}
        disabled={off}
        {...props}
      />
    );
  },
);
Button.displayName = 'Button';
