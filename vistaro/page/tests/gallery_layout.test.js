// The three layouts with their headers, and the band search and view centre over the positions
// they make.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { columnCount, computeLayout } from '../gallery_layout.js';
import { centreOf, findSpan, forEachInSpan, indexLayout, positionsOf, viewportBand } from '../layout_index.js';
import { PositionList } from '../layout_positions.js';

const range = (n) => Array.from({ length: n }, (_, i) => i);
const oneGroup = (indices) => [{ label: '', indices }];
const aspects = (list) => (idx) => list[idx];
// Lays out as computeLayout does, the positions as records.
const layOut = (...args) => {
  const { positions, height } = computeLayout(...args);
  return { positions: [...positions], height };
};

test('masonry: columns, their widths and left edges, each card in the shortest column', () => {
  const cases = [
    // inner width, zoom, columns, card width, left edges
    [1200, 280, 4, 291, [10, 306.5, 603, 899.5]],
    [1200, 80, 13, 85, null],
    [1200, 2000, 1, 1180, [10]],
  ];
  for (const [inner, zoom, columns, w, lefts] of cases) {
    assert.equal(columnCount(inner - 20, zoom), columns);
    const { positions } = layOut(oneGroup(range(columns)), 'masonry', inner, zoom, () => 1.333);
    assert.ok(positions.every((p) => p.w === w && p.y === 10), String(zoom));
    if (lefts) assert.deepEqual(positions.map((p) => p.x), lefts);
  }
  // Heights follow the aspect (missing or unusable: 1.333); the fifth card goes under the
  // shortest column, the leftmost on ties.
  const list = [2, 0.5, 1, undefined, 4, 1];
  const { positions, height } = layOut(oneGroup(range(6)), 'masonry', 1200, 280, aspects(list));
  assert.deepEqual(positions.map((p) => p.h), [145, 581, 291, 218, 73, 291]);
  assert.deepEqual(positions.slice(4).map((p) => [p.x, p.y]), [[10, 161], [899.5, 234]]);
  assert.equal(height, 10 + 581 + 6 + 10);
});

test('justified rows close at the usable width and scale to it; the last row keeps its natural size', () => {
  // Usable width 1180, target height 210: natural widths 280 (aspect 4/3) make a row close at the
  // fifth image (5 × 280 + 4 × 6 = 1424 >= 1180).
  const { positions, height } = layOut(oneGroup(range(7)), 'justified', 1200, 280, () => 4 / 3);
  const scale = (1180 - 24) / (1424 - 24);
  const rowHeight = Math.round(210 * scale);
  assert.deepEqual(positions.slice(0, 5).map((p) => p.h), new Array(5).fill(rowHeight));
  assert.deepEqual(positions.slice(0, 5).map((p) => p.w), new Array(5).fill(Math.round(280 * scale)));
  const last = positions[4];
  assert.ok(Math.abs(last.x + last.w - 1190) <= 3, 'the row fills the usable width');
  assert.deepEqual(positions.slice(5).map((p) => [p.x, p.y, p.w, p.h]),
    [[10, 10 + rowHeight + 6, 280, 210], [296, 10 + rowHeight + 6, 280, 210]]);
  assert.equal(height, 10 + rowHeight + 6 + 210 + 6 + 10);
  // One image wider than the usable width is a row of its own, scaled down.
  const wide = layOut(oneGroup([0]), 'justified', 1200, 280, () => 10).positions[0];
  assert.deepEqual([wide.w, wide.h], [1180, 118]);
});

test('grid cells are square; unknown layouts are grids; groups have headers and gaps', () => {
  const { positions, height } = layOut(oneGroup(range(5)), 'grid', 1200, 280, () => 0.2);
  assert.ok(positions.every((p) => p.w === 291 && p.h === 291));
  assert.deepEqual(positions.map((p) => [p.x, p.y]), [[10, 10], [306.5, 10], [603, 10], [899.5, 10], [10, 306.5]]);
  assert.equal(height, 10 + 2 * 296.5 + 10);
  assert.deepEqual(layOut(oneGroup(range(5)), 'other', 1200, 280, () => 1).positions, positions);

  // An empty view is 20 px high and has no cards.
  assert.deepEqual(layOut(oneGroup([]), 'masonry', 1200, 280, () => 1), { positions: [], height: 20 });

  const groups = [{ label: '2023', indices: [0] }, { label: '</script><b>', indices: [1, 2] }];
  const grouped = layOut(groups, 'grid', 1200, 280, () => 1).positions;
  assert.deepEqual(grouped.map((p) => [p.idx, p.y]), [[-1, 10], [0, 46], [-1, 46 + 296.5 + 10], [1, 388.5], [2, 388.5]]);
  assert.deepEqual([grouped[0].w, grouped[0].h, grouped[0].x, grouped[2].groupLabel], [1180, 30, 0, '</script><b>']);
});

// A pseudo-random sequence that repeats from its seed.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

test('the band search and the view centre find what a full scan finds, on random layouts', () => {
  for (let seed = 1; seed <= 60; seed++) {
    const next = random(seed);
    const count = Math.floor(next() * 400);
    const list = range(count).map(() => (next() < 0.1 ? 0.1 + next() * 0.3 : 0.5 + next() * 2.5));
    const groups = [];
    for (let i = 0; i < count;) {
      const size = 1 + Math.floor(next() * 60);
      groups.push({ label: next() < 0.5 ? '' : 'g' + i, indices: range(Math.min(size, count - i)).map((k) => i + k) });
      i += size;
    }
    const layout = ['masonry', 'justified', 'grid'][seed % 3];
    const inner = 300 + Math.floor(next() * 1500);
    const packed = computeLayout(groups, layout, inner, 80 + Math.floor(next() * 600), aspects(list));
    const index = indexLayout(packed.positions);
    const positions = [...packed.positions];
    const { height } = packed;
    for (let probe = 0; probe < 20; probe++) {
      const band = viewportBand(next() * height, 50 + next() * 900);
      const found = [];
      forEachInSpan(index, findSpan(index, band.top, band.bottom), (p) => found.push(p));
      const scanned = range(positions.length).filter((p) =>
        positions[p].y + positions[p].h >= band.top && positions[p].y <= band.bottom);
      assert.deepEqual(found, scanned, `seed ${seed} probe ${probe}`);
      const span = findSpan(index, band.top, band.bottom);
      if (scanned.length > 0) assert.deepEqual([span.first, span.last], [scanned[0], scanned[scanned.length - 1]]);
      else assert.ok(span.first > span.last);
      let centre = positions.findIndex((pos) => pos.y + pos.h / 2 >= band.top);
      if (centre < 0) centre = Math.max(0, positions.length - 1);
      assert.equal(centreOf(index, band.top), centre, `seed ${seed} probe ${probe} centre`);
    }
  }
});

test('an image finds all its positions, headers none', () => {
  const groups = [{ label: 'a', indices: [3, 1] }, { label: 'b', indices: [1, 2] }];
  const index = indexLayout(computeLayout(groups, 'masonry', 800, 200, () => 1).positions);
  assert.deepEqual(positionsOf(index, 1), [2, 4]);
  assert.deepEqual(positionsOf(index, 3), [1]);
  assert.deepEqual(positionsOf(index, 0), []);
  assert.deepEqual(positionsOf(index, -1), []);
  assert.deepEqual(positionsOf(index, 9), []);
  assert.deepEqual(positionsOf(index, 1.5), []);
  assert.deepEqual(positionsOf(indexLayout(new PositionList(0)), 0), []);
});

test('a position list grows past its room and gives each position back as pushed', () => {
  const list = new PositionList(1);
  const records = [
    { idx: -1, x: 0, y: 10, w: 1180, h: 30, groupLabel: '2024' },
    ...range(40).map((i) => ({ idx: i, x: 10.5 + i, y: 46.25 + i, w: 291, h: 145 })),
  ];
  for (const r of records) list.push(r.idx, r.x, r.y, r.w, r.h, r.groupLabel);
  assert.equal(list.length, 41);
  assert.deepEqual([...list], records);
  assert.deepEqual([...PositionList.from(records)], records);
  for (const p of [-1, 41, 1.5]) assert.equal(list.at(p), undefined, String(p));
});
