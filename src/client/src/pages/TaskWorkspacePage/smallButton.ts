// The size of the small buttons in a clip card's columns.

export const SMALL_BTN = 'h-6 gap-1 px-2 text-[11px] has-[>svg]:px-1.5 [&_svg:not([class*=size-])]:size-3';
