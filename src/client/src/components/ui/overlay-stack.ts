// The open overlays (dialogs, the image viewer) in opening order, so that
// Escape closes only the one on top. An overlay of a higher layer (the image
// viewer, drawn above every dialog) is on top of every lower one.

const stack: Array<{ id: symbol; layer: number }> = [];

/** Registers an overlay; the returned `remove` takes it off again. */
export function pushOverlay(layer = 0): { isTop: () => boolean; remove: () => void } {
  const id = Symbol('overlay');
  stack.push({ id, layer });
  return {
    isTop: () => {
      const top = Math.max(...stack.map((o) => o.layer));
      return stack.filter((o) => o.layer === top).at(-1)?.id === id;
    },
    remove: () => {
      const i = stack.findIndex((o) => o.id === id);
      if (i >= 0) stack.splice(i, 1);
    },
  };
}
