// The walk order: every image position once, 7 forwards then 3 back, headers skipped, and ranks
// that grow along it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { PositionList } from '../layout_positions.js';
import { createWalkOrder, walkRank } from '../thumb_walk.js';

const drain = (order) => {
  const out = [];
  for (let p = order.next(); p >= 0; p = order.next()) out.push(p);
  return out;
};
const images = (n, headers = []) =>
  PositionList.from(Array.from({ length: n }, (_, p) => ({ idx: headers.includes(p) ? -1 : p, x: 0, y: p, w: 1, h: 1 })));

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

test('ranks grow along the walk order, so eviction takes what the walk reaches last', () => {
  const order = drain(createWalkOrder(images(60), 25));
  const ranks = order.map((p) => walkRank(p, 25));
  for (let i = 1; i < ranks.length; i++) assert.ok(ranks[i] > ranks[i - 1], String(order[i]));
});
