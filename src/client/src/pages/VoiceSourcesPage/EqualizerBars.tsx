// The moving bars of a voice that plays.

// Equaliser keyframes; the page's style sheet does not carry them.
const EQ_STYLE = `@keyframes ov-eq{0%,100%{transform:scaleY(.3)}50%{transform:scaleY(1)}}`;

/** Puts the `ov-eq` keyframes on the page, for the bars and the waveform of a voice that plays. */
export function EqualizerStyle() {
  return <style>{EQ_STYLE}</style>;
}

export function EqualizerBars() {
  return (
    <span className="flex h-3.5 items-end gap-[2px]" aria-hidden>
      {[0, 1, 2, 3].map((i) => (
        <span
          key={i}
          className="h-full w-[3px] origin-bottom rounded-sm bg-current"
          style={{ animation: `ov-eq 0.9s ease-in-out ${(i * 0.14).toFixed(2)}s infinite` }}
        />
      ))}
    </span>
  );
}
