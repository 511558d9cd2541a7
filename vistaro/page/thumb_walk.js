// The background walk's order over the layout positions: outwards from the centre of the view, up
// to 7 image positions forwards, then up to 3 backwards, and again, until both ends are reached;
// headers (index -1) are skipped. Made lazily, one position at a time, so starting a walk costs
// nothing however large the folder. No DOM access.

// Image positions taken forwards, then backwards, in each round of the walk.
export const WALK_FORWARD = 7;
export const WALK_BACK = 3;

// Returns the walk order over `positions` (a PositionList) from position index `centre`: next() gives the next
// image position index, -1 when every one has been given.
export function createWalkOrder(positions, centre) {
  const n = positions.length;
  let forwardAt = Math.max(0, Math.min(centre, n));
  let backAt = forwardAt - 1;
  let forward = true;
  let taken = 0;
  return {
    next() {
      for (;;) {
        const forwardLeft = forwardAt < n;
        const backLeft = backAt >= 0;
        if (!forwardLeft && !backLeft) return -1;
        if (forward) {
          if (taken < WALK_FORWARD && forwardLeft) {
            const p = forwardAt++;
            if (positions.idx[p] < 0) continue;
            taken += 1;
            return p;
          }
        } else if (taken < WALK_BACK && backLeft) {
          const p = backAt--;
          if (positions.idx[p] < 0) continue;
          taken += 1;
          return p;
        }
        forward = !forward;
        taken = 0;
      }
    },
  };
}

// Returns how late the walk from `centre` reaches position index `p` (headers aside), in rounds:
// larger is farther from the view.
export function walkRank(p, centre) {
  const round = WALK_FORWARD + WALK_BACK;
  if (p >= centre) {
    const k = p - centre;
    return Math.floor(k / WALK_FORWARD) + (k % WALK_FORWARD) / round;
  }
  const k = centre - 1 - p;
  return Math.floor(k / WALK_BACK) + (WALK_FORWARD + (k % WALK_BACK)) / round;
}
