// Geometry and texts of the tool layer: the dead zone that tells a click from a drag, the
// selection rectangle, which photos a rectangle touches, and the count texts. No DOM access.

// How far (px, in x or in y) the pointer must move from a press before it is a drag.
export const DEAD_ZONE_PX = 8;

// Returns whether the pointer at (x, y) has left the dead zone around `start` ({x, y}): it stays
// inside while it is less than 8 pixels away in both x and y.
export function leftDeadZone(start, x, y) {
  return Math.abs(x - start.x) >= DEAD_ZONE_PX || Math.abs(y - start.y) >= DEAD_ZONE_PX;
}

// Returns the rectangle {left, top, width, height} spanned by two points ({x, y}), in either order.
export function rectBetween(a, b) {
  return {
    left: Math.min(a.x, b.x),
    top: Math.min(a.y, b.y),
    width: Math.abs(a.x - b.x),
    height: Math.abs(a.y - b.y),
  };
}

// Returns whether two rectangles ({left, top, width, height}) overlap with positive area.
export function rectsOverlap(a, b) {
  return a.left < b.left + b.width && b.left < a.left + a.width &&
    a.top < b.top + b.height && b.top < a.top + a.height;
}

// Returns the image indices of every photo position of `positions` (a PositionList; group headers,
// idx -1, skipped) whose screen rectangle overlaps `rect` (window coordinates), each index once, in
// position order. A position's screen rectangle is the grid container's left + x and top + y -
// scrollTop (`grid`: {left, top, scrollTop}), so photos scrolled out of view count as well.
export function photosInRect(positions, grid, rect) {
  const found = [];
  const seen = new Set();
  const { idx, x, y, w, h } = positions;
  for (let p = 0; p < positions.length; p++) {
    if (idx[p] < 0 || seen.has(idx[p])) continue;
    const screen = { left: grid.left + x[p], top: grid.top + y[p] - grid.scrollTop, width: w[p], height: h[p] };
    if (rectsOverlap(screen, rect)) {
      seen.add(idx[p]);
      found.push(idx[p]);
    }
  }
  return found;
}

// Returns "1 image" or "N images".
export function imagesText(count) {
  return count + (count === 1 ? ' image' : ' images');
}

// Returns the action bar's count text: "1 image selected", "3 images selected".
export function selectionCountText(count) {
  return imagesText(count) + ' selected';
}
