// The tool layer's geometry and texts: dead zone, rectangles over computed positions, counts.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { PositionList } from '../layout_positions.js';
import { leftDeadZone, photosInRect, rectBetween, selectionCountText } from '../tool_geometry.js';

test('a move stays a click while it is under 8 pixels in both x and y', () => {
  const start = { x: 100, y: 100 };
  const cases = [
    [100, 100, false],
    [107, 107, false],
    [93, 93, false],
    [108, 100, true],
    [100, 92, true],
    [107.9, 92.1, false],
    [92, 107, true],
  ];
  for (const [x, y, left] of cases) assert.equal(leftDeadZone(start, x, y), left, `${x},${y}`);
});

test('the rectangle spans its two points in any direction', () => {
  assert.deepEqual(rectBetween({ x: 50, y: 80 }, { x: 10, y: 20 }), { left: 10, top: 20, width: 40, height: 60 });
  assert.deepEqual(rectBetween({ x: 10, y: 80 }, { x: 50, y: 20 }), { left: 10, top: 20, width: 40, height: 60 });
});

// A grid container at (200, 100) scrolled by 1000 px; photos as the layouts place them.
const grid = { left: 200, top: 100, scrollTop: 1000 };
const positions = PositionList.from([
  { idx: -1, x: 10, y: 10, w: 500, h: 30, groupLabel: '2024' },
  { idx: 0, x: 10, y: 46, w: 100, h: 100 },          // screen 210..310 x -854..-754 (scrolled away above)
  { idx: 1, x: 116, y: 46, w: 100, h: 100 },
  { idx: 2, x: 10, y: 1010, w: 100, h: 100 },        // screen 210..310 x 110..210 (in view)
  { idx: 3, x: 116, y: 1010, w: 100, h: 100 },       // screen 316..416 x 110..210
  { idx: 2, x: 222, y: 1010, w: 100, h: 100 },       // the same photo again (keyword groups)
  { idx: 4, x: 10, y: 3000, w: 100, h: 100 },        // far below the view
]);

test('a rectangle selects by the computed screen rectangles of all photos, headers skipped', () => {
  const cases = [
    ['in view, one photo', { left: 250, top: 150, width: 10, height: 10 }, [2]],
    ['two in view', { left: 250, top: 150, width: 100, height: 10 }, [2, 3]],
    ['touching an edge is no overlap', { left: 310, top: 110, width: 6, height: 100 }, []],
    ['one pixel in', { left: 309, top: 209, width: 2, height: 2 }, [2]],
    ['over the header and the scrolled-away photos', { left: 205, top: -900, width: 20, height: 100 }, [0]],
    ['down to the far photo', { left: 205, top: 150, width: 20, height: 2000 }, [2, 4]],
    ['a flat drag across a photo', { left: 250, top: 150, width: 30, height: 0 }, [2]],
    ['a flat drag along an edge', { left: 250, top: 110, width: 30, height: 0 }, []],
  ];
  for (const [name, rect, expected] of cases) assert.deepEqual(photosInRect(positions, grid, rect), expected, name);
});

test('the count texts', () => {
  assert.equal(selectionCountText(1), '1 image selected');
  assert.equal(selectionCountText(2), '2 images selected');
  assert.equal(selectionCountText(100000), '100000 images selected');
});
