import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen } from '@testing-library/react';
import { Modal } from './ui/modal';
import { ImageLightbox } from './ImageLightbox';

describe('ImageLightbox', () => {
  it('closes on Escape, the backdrop and the close button, but not on the image', () => {
    const onClose = vi.fn();
    render(<ImageLightbox src="media:a.png" alt="大图" onClose={onClose} />);
    fireEvent.click(screen.getByAltText('大图'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(screen.getByTestId('image-lightbox'));
    fireEvent.click(screen.getByRole('button', { name: '关闭预览' }));
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  it('renders nothing without an image yet still reports Escape', () => {
    const onClose = vi.fn();
    render(<ImageLightbox src={null} onClose={onClose} />);
    expect(screen.queryByTestId('image-lightbox')).toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('over a dialog, Escape closes the viewer and leaves the dialog open', () => {
    const closeDialog = vi.fn();
    const closeViewer = vi.fn();
    render(
      <Modal title="挑定妆照" onClose={closeDialog}>
        <ImageLightbox src="media:a.png" onClose={closeViewer} />
      </Modal>,
    );
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(closeViewer).toHaveBeenCalledTimes(1);
    expect(closeDialog).not.toHaveBeenCalled();
  });

  it('is a dialog named by its picture that takes the keyboard and gives it back', () => {
    const { rerender } = render(
      <>
        <button type="button">看大图</button>
        <ImageLightbox src={null} alt="定妆照" onClose={() => {}} />
      </>,
    );
    const opener = screen.getByRole('button', { name: '看大图' });
    opener.focus();
    const show = (src: string | null) =>
      rerender(
        <>
          <button type="button">看大图</button>
          <ImageLightbox src={src} alt="定妆照" onClose={() => {}} />
        </>,
      );
    show('media:a.png');
    expect(screen.getByRole('dialog', { name: '定妆照' })).toBeTruthy();
    const close = screen.getByRole('button', { name: '关闭预览' });
    expect(document.activeElement).toBe(close);
    // Tab stays on the viewer's one control.
    expect(fireEvent.keyDown(window, { key: 'Tab' })).toBe(false);
    expect(document.activeElement).toBe(close);
    show(null);
    expect(document.activeElement).toBe(opener);
  });
});
