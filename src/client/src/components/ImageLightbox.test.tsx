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
});
