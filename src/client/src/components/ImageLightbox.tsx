// Full-window viewer of one image, above every dialog.

import { useEffect, useRef } from 'react';
import { createPortal } from 'react-dom';
import { X } from 'lucide-react';
import { pushOverlay } from './ui/overlay-stack';

export interface ImageLightboxProps {
  src?: string | null;
  alt?: string;
  onClose: () => void;
}

export function ImageLightbox({ src, alt = '', onClose }: ImageLightboxProps) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  // While an image shows, the viewer is the topmost overlay: Escape closes it, not the dialog under it.
  // The keyboard goes with it (to its close button) and comes back to the opener when it closes.
  const closeRef = useRef<HTMLButtonElement>(null);
  const shown = Boolean(src);
  useEffect(() => {
    if (!shown) return;
    const overlay = pushOverlay(1);
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    closeRef.current?.focus();
    // Its one control keeps the keyboard: Tab does not wander to the page under the viewer.
    const keepTab = (e: KeyboardEvent) => {
      if (e.key !== 'Tab' && e.code !== 'Tab') return;
      e.preventDefault();
      closeRef.current?.focus();
    };
    window.addEventListener('keydown', keepTab);
    return () => {
      window.removeEventListener('keydown', keepTab);
      overlay.remove();
      if (opener?.isConnected && opener !== document.body) opener.focus();
    };
  }, [shown]);

  if (!src) return null;
  return createPortal(
    <div
      data-testid="image-lightbox"
      role="dialog"
      aria-modal="true"
      aria-label={alt || '图片预览'}
      className="fixed inset-0 z-[100] flex items-center justify-center bg-black/80 backdrop-blur-sm"
      onClick={onClose}
    >
      <button
        ref={closeRef}
        type="button"
        aria-label="关闭预览"
        onClick={(e) => {
          e.stopPropagation();
          onClose();
        }}
        className="absolute right-4 top-4 flex size-10 items-center justify-center rounded-full bg-white/15 text-white transition-colors hover:bg-white/30"
      >
        <X className="size-5" />
      </button>
      <img
        src={src}
        alt={alt}
        className="max-h-[88vh] max-w-[92vw] object-contain shadow-2xl"
        onClick={(e) => e.stopPropagation()}
      />
    </div>,
    document.body,
  );
}
