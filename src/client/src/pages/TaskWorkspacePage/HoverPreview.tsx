// Enlarged preview that follows a short hover over a thumbnail.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { VideoPlayer } from '@/components/ui';
import { hoverPreviewPosition } from './clipCard';

const HOVER_DELAY_MS = 320;

export interface HoverPreviewProps {
  src?: string;
  kind: 'image' | 'video';
  label: string;
  className?: string;
  title?: string;
  onClick?: () => void;
  children: ReactNode;
}

export function HoverPreview({ src, kind, label, className, title, onClick, children }: HoverPreviewProps) {
  const wrapper = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  const [pos, setPos] = useState<{ left: number; top: number; width: number } | null>(null);

  useEffect(() => () => clearTimeout(timer.current), []);

  // Any scroll moves the thumbnail away from the panel: hide it.
  useEffect(() => {
    if (!pos) return;
    const hide = () => setPos(null);
    window.addEventListener('scroll', hide, true);
    return () => window.removeEventListener('scroll', hide, true);
  }, [pos]);

  const enter = () => {
    if (!src) return;
    clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      const el = wrapper.current;
      if (!el) return;
      setPos(hoverPreviewPosition(el.getBoundingClientRect(), kind, { width: window.innerWidth, height: window.innerHeight }));
    }, HOVER_DELAY_MS);
  };
  const leave = () => {
    clearTimeout(timer.current);
    setPos(null);
  };
  // A click opens the large preview over the page; the pointer leaving then goes unseen
  // (the dialog covers the thumbnail), so the small one would stay on top of it and after it.
  const click = () => {
    leave();
    onClick?.();
  };

  return (
    <div ref={wrapper} className={className} title={title} onClick={click} onMouseEnter={enter} onMouseLeave={leave}>
      {children}
      {pos &&
        src &&
        createPortal(
          <div
            data-testid="hover-preview"
            className="pointer-events-none fixed z-[60] overflow-hidden rounded-lg bg-black shadow-2xl ring-1 ring-white/10"
            style={{ left: pos.left, top: pos.top, width: pos.width }}
          >
            {kind === 'image' ? (
              <img src={src} alt={label} className="block max-h-[70vh] w-full object-contain" />
            ) : (
              <VideoPlayer key={src} src={src} muted loop autoPlay playsInline className="block max-h-[70vh] w-full object-contain" />
            )}
            <div className="absolute inset-x-0 bottom-0 truncate bg-black/60 px-2 py-1 text-[11px] text-white">{label}</div>
          </div>,
          document.body,
        )}
    </div>
  );
}
