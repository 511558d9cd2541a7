// The gallery's three layouts: every card's rectangle and the group headers, in one pass over the
// view, into a packed PositionList (idx -1 and a label for a header); the tops never decrease along
// the list. No DOM access.

import { PositionList } from './layout_positions.js';
import { DEFAULT_ASPECT } from './state.js';

export const MARGIN = 10;           // left and top margin, px
export const GAP = 6;               // between cards, px
export const SIDE_MARGINS = 20;     // the gallery's inner width minus this is the usable width
export const HEADER_HEIGHT = 30;
export const HEADER_ADVANCE = 36;   // from a header's top to its group's first card
export const GROUP_GAP = 10;        // after every group
export const ROW_HEIGHT_SHARE = 0.75;  // justified rows: target height = zoom value × this

// Rounds to the nearest whole number, halves upward.
export const roundHalfUp = (value) => Math.floor(value + 0.5);

// Returns the number of columns for usable width `cw` and zoom value `tw` (at least 1).
export function columnCount(cw, tw) {
  return Math.max(1, Math.floor((cw + GAP) / (tw + GAP)));
}

// Returns a usable aspect ratio (the default for a missing or unusable one).
const usableAspect = (aspect) => (typeof aspect === 'number' && aspect > 0 && Number.isFinite(aspect) ? aspect : DEFAULT_ASPECT);

// Appends the masonry positions of `indices` to the PositionList `out`: each card in the shortest column (the
// leftmost on ties). Returns the y where the next content may start.
export function layoutMasonry(out, indices, aspectOf, cw, tw, startY) {
  const columns = columnCount(cw, tw);
  const colWidth = (cw - (columns - 1) * GAP) / columns;
  const w = roundHalfUp(colWidth);
  const heights = new Array(columns).fill(startY);
  for (const idx of indices) {
    const h = roundHalfUp(colWidth / usableAspect(aspectOf(idx)));
    let column = 0;
    for (let c = 1; c < columns; c++) {
      if (heights[c] < heights[column]) column = c;
    }
    const y = heights[column];
    out.push(idx, MARGIN + column * (colWidth + GAP), y, w, h);
    heights[column] = y + h + GAP;
  }
  return Math.max(...heights);
}

// Appends the justified-row positions of `indices` to `out`: rows of one height filling the
// usable width, the last row unstretched. Returns the y where the next content may start.
export function layoutJustified(out, indices, aspectOf, cw, tw, startY) {
  const target = tw * ROW_HEIGHT_SHARE;
  let y = startY;
  // The open row: where its images start in `indices`, their natural widths, its width.
  let rowStart = 0;
  const naturals = [];
  let rowWidth = 0;
  const place = (rowEnd, rowHeight, scale) => {
    let x = MARGIN;
    for (let i = rowStart; i < rowEnd; i++) {
      const w = roundHalfUp(naturals[i - rowStart] * scale);
      out.push(indices[i], x, y, w, rowHeight);
      x += w + GAP;
    }
    y += rowHeight + GAP;
    rowStart = rowEnd;
    naturals.length = 0;
    rowWidth = 0;
  };
  for (let i = 0; i < indices.length; i++) {
    const natural = target * usableAspect(aspectOf(indices[i]));
    rowWidth += naturals.length > 0 ? natural + GAP : natural;
    naturals.push(natural);
    if (rowWidth >= cw) {
      const gaps = (naturals.length - 1) * GAP;
      const scale = (cw - gaps) / (rowWidth - gaps);
      place(i + 1, roundHalfUp(target * scale), scale);
    }
  }
  if (naturals.length > 0) place(indices.length, roundHalfUp(target), 1);
  return y;
}

// Appends the square-grid positions of `indices` to `out`. Returns the y where the next content
// may start.
export function layoutGrid(out, indices, aspectOf, cw, tw, startY) {
  const columns = columnCount(cw, tw);
  const cell = (cw - (columns - 1) * GAP) / columns;
  const side = roundHalfUp(cell);
  for (let i = 0; i < indices.length; i++) {
    const column = i % columns;
    const row = Math.floor(i / columns);
    out.push(indices[i], MARGIN + column * (cell + GAP), startY + row * (cell + GAP), side, side);
  }
  return startY + Math.ceil(indices.length / columns) * (cell + GAP);
}

const LAYOUTS = { masonry: layoutMasonry, justified: layoutJustified };

// Lays out `groups` ({label, indices}) with the layout named `layout` ("masonry", "justified",
// anything else a grid) in a gallery `innerWidth` px wide at zoom value `thumbWidth`; `aspectOf`
// gives an image's aspect ratio. Returns {positions, height}: the rectangles in order (a
// PositionList) and the total content height.
export function computeLayout(groups, layout, innerWidth, thumbWidth, aspectOf) {
  // A gallery not yet laid out by the browser has no width; its cards still get a sane size.
  const cw = Math.max(1, innerWidth - SIDE_MARGINS);
  const place = LAYOUTS[layout] || layoutGrid;
  let count = 0;
  for (const group of groups) count += group.indices.length + (group.label !== '' ? 1 : 0);
  const positions = new PositionList(count);
  let y = MARGIN;
  for (const group of groups) {
    if (group.label !== '') {
      positions.push(-1, 0, y, cw, HEADER_HEIGHT, group.label);
      y += HEADER_ADVANCE;
    }
    y = place(positions, group.indices, aspectOf, cw, thumbWidth, y) + GROUP_GAP;
  }
  return { positions, height: y };
}
