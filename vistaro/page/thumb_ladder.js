// Thumbnail widths and addresses, by the rule the loopback server applies to every request. No
// DOM access.

// The widths a thumbnail is served and stored at.
export const THUMB_RUNGS = [300, 600, 1200];

// The widest thumbnail the page asks for, in px.
export const THUMB_MAX_ASK = 1200;

// Asked widths above this are served as asked (the page never asks for them).
export const THUMB_LADDER_TOP = 1600;

// Returns the width the page asks for a card `cardWidth` px wide: min(2 × card width, 1200),
// rounded to whole pixels, at least 1.
export function askedWidth(cardWidth) {
  const w = Math.round(Math.min(2 * Number(cardWidth), THUMB_MAX_ASK));
  return Number.isFinite(w) && w >= 1 ? w : 1;
}

// Returns the width served for an asked width: the smallest rung that is at least three quarters
// of `asked`; `asked` itself when it is above 1600 or below 1.
export function thumbRung(asked) {
  if (!(asked >= 1) || asked > THUMB_LADDER_TOP) return asked;
  for (const rung of THUMB_RUNGS) {
    if (4 * rung >= 3 * asked) return rung;
  }
  return asked;
}

// Returns the rung a card `cardWidth` px wide fetches.
export function cardRung(cardWidth) {
  return thumbRung(askedWidth(cardWidth));
}

// Returns the address of image `idx`'s thumbnail at `width` under the folder's base address.
export function thumbAddress(base, idx, width) {
  return base + '/thumb/' + idx + '?w=' + width;
}
