import { useCallback, useState } from 'react';
import type { UploadProgressHandler, UploadStatus } from '@/lib/uploads';

/**
 * Where the upload of a region stands, for `UploadProgress`: `track` names the file about
 * to go and gives the handler for its bytes; `clear` once the upload is over.
 */
export function useUploadProgress() {
  const [status, setStatus] = useState<UploadStatus | null>(null);
  const track = useCallback((name: string, index = 0, count = 1): UploadProgressHandler => {
    setStatus({ name, index, count, sent: 0, total: 0 });
    return (sent, total) => setStatus({ name, index, count, sent, total });
  }, []);
  const clear = useCallback(() => setStatus(null), []);
  return { status, track, clear };
}
