// The walk order and the position lookup: every image position once, 7 forwards then 3 back,
// headers skipped; spans and centres the same as a full scan on random layouts.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createPositionLookup } from '../position_lookup.js';
import { createWalkOrder, walkRank } from '../thumb_walk.js';

const drain = (order) => {
  const out = [];
  for (let p = order.next(); p >= 0; p = order.next()) out.push(p);
  return out;
};
const images = (n, headers = []) => Array.from({ length: n }, (_, p) => ({ idx: headers.includes(p) ? -1 : p }));

test('the walk goes 7 forwards and 3 back from the centre, skipping headers', () => {
  const cases = [
    { n: 30, headers: [], centre: 10,
      order: [10, 11, 12, 13, 14, 15, 16, 9, 8, 7, 17, 18, 19, 20, 21, 22, 23, 6, 5, 4, 24, 25, 26, 27, 28, 29, 3, 2, 1, 0] },
    { n: 12, headers: [0, 5, 11], centre: 3, order: [3, 4, 6, 7, 8, 9, 10, 2, 1] },
    { n: 5, headers: [], centre: 5, order: [4, 3, 2, 1, 0] },
    { n: 0, headers: [], centre: 0, order: [] },
    { n: 4, headers: [0, 1, 2, 3], centre: 1, order: [] },
  ];
  for (const { n, headers, centre, order } of cases) {
    assert.deepEqual(drain(createWalkOrder(images(n, headers), centre)), order, JSON.stringify({ n, headers, centre }));
  }
});

// A random layout in one of three shapes: rows of equal height, masonry columns, headers between.
function randomLayout(random, n) {
  const positions = [];
  const columns = 1 + Math.floor(random() * 5);
  const heights = new Array(columns).fill(10);
  for (let i = 0; i < n; i++) {
    if (random() < 0.05) {
      const y = Math.max(...heights);
      positions.push({ idx: -1, x: 0, y, w: 500, h: 30 });
      heights.fill(y + 36);
      continue;
    }
    const h = 20 + Math.floor(random() * 300);
    let column = 0;
    for (let c = 1; c < columns; c++) if (heights[c] < heights[column]) column = c;
    positions.push({ idx: Math.floor(random() * n), x: column * 100, y: heights[column], w: 100, h });
    heights[column] += h + 6;
  }
  return positions;
}

test('spans and centres match a full scan on random layouts', () => {
  let seed = 11;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  for (let round = 0; round < 60; round++) {
    const positions = randomLayout(random, Math.floor(random() * 400));
    const lookup = createPositionLookup(() => positions);
    const end = positions.length > 0 ? positions.at(-1).y + 400 : 100;
    for (let k = 0; k < 10; k++) {
      const top = random() * end - 100;
      const bottom = top + random() * 900;
      const found = [];
      lookup.overlapping(top, bottom, (p) => found.push(p));
      const scanned = positions.map((pos, p) => (pos.y + pos.h >= top && pos.y <= bottom ? p : -1)).filter((p) => p >= 0);
      assert.deepEqual(found, scanned, `round ${round} ${top}..${bottom}`);
      let centre = positions.findIndex((pos) => pos.y + pos.h / 2 >= top);
      if (centre < 0) centre = Math.max(0, positions.length - 1);
      assert.equal(lookup.centre(top), centre, `round ${round} centre ${top}`);
    }
    for (let idx = 0; idx < 20; idx++) {
      const scanned = positions.map((pos, p) => (pos.idx === idx ? p : -1)).filter((p) => p >= 0);
      assert.deepEqual(lookup.positionsOf(idx), scanned);
    }
  }
});

test('ranks grow along the walk order, so eviction takes what the walk reaches last', () => {
  const order = drain(createWalkOrder(images(60), 25));
  const ranks = order.map((p) => walkRank(p, 25));
  for (let i = 1; i < ranks.length; i++) assert.ok(ranks[i] > ranks[i - 1], String(order[i]));
});
