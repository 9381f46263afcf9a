import * as React from 'react';
import { useBackendGone } from '@/lib/backend-status';
import { Button, type ButtonProps } from './button';

/**
 * "重试" after a failed request. Not offered while the local back end is gone: no retry
 * can succeed then, and the frame's notice offers the restart instead.
 */
export const RetryButton = React.forwardRef<HTMLButtonElement, ButtonProps>(
  ({ children = '重试', size = 'sm', variant = 'outline', ...props }, ref) => {
    if (useBackendGone()) return null;
    return (
      <Button ref={ref} size={size} variant={variant} {...props}>
        {children}
      </Button>
    );
  },
);
RetryButton.displayName = 'RetryButton';
