// The wheel, double-click and drag arithmetic of the viewer's main image.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { clampZoom, doubleClickZoom, dragPan, FITTED, transformFor, wheelScrollsPanel, wheelZoom } from '../viewer_zoom.js';

const BOX = { left: 100, top: 50, width: 800, height: 600 };
const CENTRE = { x: 500, y: 350 };
const UP = -1;
const DOWN = 1;

test('wheel steps from a zoom land where they should', () => {
  const cases = [
    { from: 1, delta: DOWN, to: 1, why: 'wheel down at zoom 1 keeps 1' },
    { from: 1, delta: UP, to: 1.15, why: 'one step up from 1' },
    { from: 1.15, delta: DOWN, to: 1, why: 'about 0.98 snaps back to 1' },
    { from: 9, delta: UP, to: 10, why: 'held at 10, not 10.35' },
    { from: 10, delta: UP, to: 10, why: 'stays at the top limit' },
    { from: 2, delta: DOWN, to: 1.7, why: 'one step down from 2' },
    { from: 1.2, delta: DOWN, to: 1, why: '1.02 is within the snap' },
    { from: 1.25, delta: DOWN, to: 1.0625, why: 'just above the snap stays' },
    { from: 1, delta: 0, to: 1.15, why: 'no vertical movement counts as up' },
  ];
  for (const c of cases) {
    const view = wheelZoom({ zoom: c.from, panX: 0, panY: 0 }, c.delta, BOX, CENTRE);
    assert.ok(Math.abs(view.zoom - c.to) < 1e-9, `${c.why}: from ${c.from} got ${view.zoom}`);
  }
});

test('the zoom is held between 0.5 and 10', () => {
  assert.equal(clampZoom(0.1), 0.5);
  assert.equal(clampZoom(0.5), 0.5);
  assert.equal(clampZoom(10.35), 10);
  assert.equal(clampZoom(3), 3);
});

test('a snap back to 1 drops the pan', () => {
  const view = wheelZoom({ zoom: 1.15, panX: 40, panY: -30 }, DOWN, BOX, { x: 150, y: 60 });
  assert.deepEqual(view, FITTED);
  assert.equal(transformFor(view), null);
});

test('the point under the pointer stays put while zooming in', () => {
  // Pointer at the box's right edge, vertical centre: cx = 0.5, cy = 0.
  const view = wheelZoom({ zoom: 2, panX: 10, panY: 20 }, UP, BOX, { x: 900, y: 350 });
  assert.ok(Math.abs(view.zoom - 2.3) < 1e-9);
  // panX -= 0.5 * 0.3 * 800 / 2 * 0.5 = 30
  assert.ok(Math.abs(view.panX - (10 - 30)) < 1e-9, `panX ${view.panX}`);
  assert.equal(view.panY, 20);
});

test('an image not laid out yet zooms around its centre', () => {
  const view = wheelZoom({ zoom: 1, panX: 0, panY: 0 }, UP, { left: 0, top: 0, width: 0, height: 0 }, CENTRE);
  assert.deepEqual(view, { zoom: 1.15, panX: 0, panY: 0 });
});

test('a double-click zooms to 3 around the point and a second one goes back', () => {
  const zoomed = doubleClickZoom(FITTED, BOX, { x: 700, y: 250 });
  assert.deepEqual(zoomed, { zoom: 3, panX: -100, panY: 50 });
  assert.equal(transformFor(zoomed), 'scale(3) translate(-33.333333333333336px, 16.666666666666668px)');
  assert.deepEqual(doubleClickZoom(zoomed, BOX, { x: 700, y: 250 }), FITTED);
});

test('a drag moves the pan by the pointer movement since its start', () => {
  const start = { x: 200, y: 200, panX: 15, panY: -5 };
  const view = dragPan({ zoom: 2, panX: 99, panY: 99 }, start, { x: 260, y: 180 });
  assert.deepEqual(view, { zoom: 2, panX: 75, panY: -25 });
});

test('the wheel scrolls the shown panel under the pointer and zooms everywhere else', () => {
  const field = {};
  const image = {};
  const panel = { contains: (node) => node === panel || node === field };
  assert.equal(wheelScrollsPanel(panel, field, false), true);
  assert.equal(wheelScrollsPanel(panel, panel, false), true);
  assert.equal(wheelScrollsPanel(panel, image, false), false);
  assert.equal(wheelScrollsPanel(panel, field, true), false);
  assert.equal(wheelScrollsPanel(null, field, false), false);
  assert.equal(wheelScrollsPanel(panel, null, false), false);
});
