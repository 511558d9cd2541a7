// Finding layout positions fast: the positions overlapping a vertical span, by binary search over
// their tops (which never decrease along the list), and the positions of an image. Built once per
// layout, so a scroll frame's work does not grow with the folder. No DOM access.

// Returns the first index in `positions` whose top is at or below `y` (`strict`: below `y`).
function firstTop(positions, y, strict) {
  let lo = 0;
  let hi = positions.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    const top = positions[mid].y;
    if (strict ? top > y : top >= y) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// Returns the lookup over the layout `getPositions()` returns now.
export function createPositionLookup(getPositions) {
  let built = null;   // the positions the fields below describe
  let builtLength = -1;
  let tallest = 0;
  let byImage = new Map();  // image index -> position indices

  const current = () => {
    const positions = getPositions();
    if (positions !== built || positions.length !== builtLength) {
      built = positions;
      builtLength = positions.length;
      tallest = 0;
      byImage = new Map();
      for (let p = 0; p < positions.length; p++) {
        const pos = positions[p];
        if (pos.h > tallest) tallest = pos.h;
        if (pos.idx < 0) continue;
        const list = byImage.get(pos.idx);
        if (list === undefined) byImage.set(pos.idx, [p]);
        else list.push(p);
      }
    }
    return positions;
  };

  return {
    // Calls visit(p, position) for every position overlapping [top, bottom], in order.
    overlapping(top, bottom, visit) {
      const positions = current();
      const end = firstTop(positions, bottom, true);
      for (let p = firstTop(positions, top - tallest, false); p < end; p++) {
        const pos = positions[p];
        if (pos.y + pos.h >= top) visit(p, pos);
      }
    },
    // Returns the first position whose vertical middle is at or below `y`; the last position when
    // none is, 0 without positions.
    centre(y) {
      const positions = current();
      const end = firstTop(positions, y, false);
      for (let p = firstTop(positions, y - tallest, false); p < end; p++) {
        if (positions[p].y + positions[p].h / 2 >= y) return p;
      }
      return end < positions.length ? end : Math.max(0, positions.length - 1);
    },
    // Returns the position indices of image `idx` (empty when it has none).
    positionsOf(idx) {
      current();
      return byImage.get(idx) || [];
    },
  };
}
