// Finding layout positions without scanning the layout: the positions overlapping a vertical span
// by binary search over their tops (which never decrease along the list), and the positions of an
// image. Made once per layout, so a scroll frame's work does not grow with the folder. No DOM
// access.

import { PositionList } from './layout_positions.js';

// Returns the index of a layout's positions (a PositionList): {positions, tops and bottoms: their
// vertical edges packed (the tops are the list's own y values), so a search touches a few cache
// lines; tallest: the largest height; firstAt: image index -> its first position index (-1: none),
// packed; more: image index -> its position indices in order, only for an image at more than one
// position}.
export function indexLayout(positions) {
  const { length, idx, y, h } = positions;
  let tallest = 0;
  let images = 0;
  for (let p = 0; p < length; p++) images = Math.max(images, idx[p] + 1);
  const tops = y.subarray(0, length);
  const bottoms = new Float64Array(length);
  const firstAt = new Int32Array(images).fill(-1);
  const more = new Map();
  for (let p = 0; p < length; p++) {
    bottoms[p] = y[p] + h[p];
    if (h[p] > tallest) tallest = h[p];
    const image = idx[p];
    if (image < 0) continue;
    if (firstAt[image] < 0) {
      firstAt[image] = p;
      continue;
    }
    const list = more.get(image);
    if (list === undefined) more.set(image, [firstAt[image], p]);
    else list.push(p);
  }
  return { positions, tops, bottoms, tallest, firstAt, more };
}

// The index of an empty layout.
export const EMPTY_LAYOUT_INDEX = Object.freeze(indexLayout(new PositionList(0)));

// Returns the position indices of image `idx` (empty when it has none).
export function positionsOf(index, idx) {
  const list = index.more.get(idx);
  if (list !== undefined) return list;
  const p = Number.isInteger(idx) && idx >= 0 && idx < index.firstAt.length ? index.firstAt[idx] : -1;
  return p < 0 ? [] : [p];
}

// Returns the first position index whose top is at or below `y` (`after`: strictly below).
function firstTopFrom(tops, y, after) {
  let lo = 0;
  let hi = tops.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    const top = tops[mid];
    if (after ? top > y : top >= y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// Returns whether position `p` of the index overlaps the span from `top` to `bottom`.
export const overlapsAt = (index, p, top, bottom) => index.bottoms[p] >= top && index.tops[p] <= bottom;

// Returns {first, last, top, bottom}: the first and last position index overlapping the span from
// `top` to `bottom` (first > last when none does). Positions between them may lie outside the span
// (a short masonry card above a tall one), so callers test each with `overlapsAt`.
export function findSpan(index, top, bottom) {
  // Only a position starting at most one tallest card above the span can reach into it.
  let first = firstTopFrom(index.tops, top - index.tallest, false);
  let last = firstTopFrom(index.tops, bottom, true) - 1;
  while (first <= last && !overlapsAt(index, first, top, bottom)) first++;
  while (last >= first && !overlapsAt(index, last, top, bottom)) last--;
  return { first, last, top, bottom };
}

// Returns the position index at the middle of the view at `y`: the first position whose vertical
// middle is at or below `y`; the last position when none is, 0 without positions.
export function centreOf(index, y) {
  const end = firstTopFrom(index.tops, y, false);
  for (let p = firstTopFrom(index.tops, y - index.tallest, false); p < end; p++) {
    if (index.tops[p] + (index.bottoms[p] - index.tops[p]) / 2 >= y) return p;
  }
  return end < index.tops.length ? end : Math.max(0, index.tops.length - 1);
}

// Returns the span of the gallery's band: one viewport height above and below the visible part.
export function viewportBand(scrollTop, viewportHeight) {
  return { top: scrollTop - viewportHeight, bottom: scrollTop + 2 * viewportHeight };
}

// Calls visit(p) for every position index of `span` (from findSpan) that overlaps it, in order.
export function forEachInSpan(index, span, visit) {
  for (let p = span.first; p <= span.last; p++) {
    if (overlapsAt(index, p, span.top, span.bottom)) visit(p);
  }
}
