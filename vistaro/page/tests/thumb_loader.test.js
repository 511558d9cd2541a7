// The thumbnail loader over a grid layout with a hand-finished fetch and hand-moved timers: card
// pictures, the reuse rule, failures retried in view, the walk's pace and bound, the cache bound
// with shown cards kept, scrolling away and the host's reset.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { indexLayout } from '../layout_index.js';
import { PositionList } from '../layout_positions.js';
import { createThumbLoader, WALK_MAX_WAITING, WALK_STEP_JOBS, WALK_STEP_MS } from '../thumb_loader.js';
import { createFakeFetch, createFakeUrls, flush } from './fake_fetch.js';
import { createFakeTimers } from './fake_timers.js';

const BASE = 'http://127.0.0.1:4000/tok/2';
const CARD = 145;   // cards ask for 290: rung 300
const ROW = 150;

// A loader over `count` images in a grid of 4 columns (rows 150 px apart) in a 600 px view.
function setup({ count = 400, cacheLimits = {} } = {}) {
  const positions = PositionList.from(Array.from({ length: count }, (_, i) => (
    { idx: i, x: 10 + (i % 4) * 150, y: 10 + Math.floor(i / 4) * ROW, w: CARD, h: CARD })));
  const view = { top: 0, height: 600 };
  const index = indexLayout(positions);
  const fake = createFakeFetch();
  const urls = createFakeUrls();
  const timers = createFakeTimers();
  let resets = 0;
  const thumbs = createThumbLoader({
    layout: { index: () => index, viewport: () => view },
    base: () => BASE,
    fetchData: fake.data,
    createObjectURL: urls.createObjectURL,
    revokeObjectURL: urls.revokeObjectURL,
    timers,
    onReset: () => { resets += 1; },
    cacheLimits,
  });
  return { thumbs, positions, view, fake, urls, timers, resets: () => resets };
}

const address = (idx, w) => `${BASE}/thumb/${idx}?w=${w}`;
const idxOf = (call) => Number(call.key.match(/thumb\/(\d+)/)[1]);

// Ends every open fetch with success, over and over, until none is open.
async function finishAll(fake, timers) {
  for (let round = 0; round < 1000 && fake.open().length > 0; round++) {
    for (const call of fake.open()) call.resolve(1000);
    await flush();
    timers.advance(WALK_STEP_MS);
  }
}

test('a shown card shows nothing until its fetch lands, then takes the fetched picture', async () => {
  const { thumbs, fake } = setup({ count: 8 });
  const img = { src: '' };
  thumbs.cardShown(3, img, CARD);
  assert.equal(img.src, '');
  assert.deepEqual(fake.calls.map((c) => c.key), [address(3, 300)]);
  fake.calls[0].resolve(2000);
  await flush();
  assert.equal(img.src, 'blob:1');
  assert.deepEqual(thumbs.cache.get(3), { url: 'blob:1', w: 300, bytes: 2000 });
});

test('the reuse rule: a cached picture at least half the ask shows at once; a wider rung is fetched', async () => {
  const cases = [
    { cached: 300, card: 291, src: 'cached', fetch: 600 },   // 300 >= 582 / 2
    { cached: 300, card: 700, src: '', fetch: 1200 },  // 300 < 600: nothing until the 1200 rung lands
    { cached: 600, card: 291, src: 'cached', fetch: null },  // same rung: nothing again
    { cached: 600, card: 280, src: 'cached', fetch: null },  // a zoom step within the rung
    { cached: 1200, card: 100, src: 'cached', fetch: null },
    { cached: null, card: 150, src: '', fetch: 300 },
  ];
  for (const c of cases) {
    const { thumbs, fake } = setup({ count: 1 });
    if (c.cached !== null) thumbs.cache.set(0, { url: 'cached', w: c.cached, bytes: 10 });
    const img = { src: '' };
    thumbs.cardShown(0, img, c.card);
    assert.equal(img.src, c.src, JSON.stringify(c));
    assert.deepEqual(fake.calls.map((call) => call.key), c.fetch === null ? [] : [address(0, c.fetch)], JSON.stringify(c));
  }
});

test('a failed image stays failed, is retried when it is in view, and by the walk', async () => {
  const { thumbs, fake, view, timers } = setup({ count: 400 });
  view.top = 30 * ROW;   // images 120.. are in view
  thumbs.cardShown(0, { src: '' }, CARD);
  fake.calls[0].fail();
  await flush();
  assert.equal(thumbs.failed.has(0), true);
  thumbs.prefetchAhead();
  const inView = fake.calls.slice(1).map(idxOf);
  assert.ok(!inView.includes(0) && inView.includes(124));
  // In view it is retried at priority 0 and the failure is forgotten.
  view.top = 0;
  thumbs.cancelAll();
  thumbs.viewChanged();
  assert.equal(thumbs.failed.has(0), false);
  assert.equal(idxOf(fake.open()[0]), 0);
  fake.open()[0].fail();
  await flush();
  // Out of view, the walk takes it again.
  view.top = 2 * ROW;
  thumbs.cancelAll();
  thumbs.viewChanged();
  await finishAll(fake, timers);
  assert.equal(thumbs.failed.has(0), false);
  assert.ok(thumbs.cache.has(0));
});

test('the walk queues 20 a step, 50 ms apart, and waits while 24 of its jobs wait', () => {
  const { thumbs, fake, timers } = setup({ count: 400 });
  thumbs.restartWalk();
  assert.equal(fake.calls.length, 12);
  assert.equal(thumbs.waiting(), WALK_STEP_JOBS - 12);
  timers.advance(WALK_STEP_MS - 1);
  assert.equal(thumbs.waiting(), WALK_STEP_JOBS - 12);
  timers.advance(1);
  assert.equal(thumbs.waiting(), WALK_MAX_WAITING);
  timers.advance(10 * WALK_STEP_MS);
  assert.equal(thumbs.waiting(), WALK_MAX_WAITING);
  assert.equal(fake.calls.length, 12);
  // The walk starts at the middle of the view and goes 7 forwards, 3 back.
  assert.deepEqual(fake.calls.map(idxOf), [8, 9, 10, 11, 12, 13, 14, 7, 6, 5, 15, 16]);
  // A walk stops when a newer one starts or all fetches are cancelled.
  thumbs.cancelAll();
  timers.advance(10 * WALK_STEP_MS);
  assert.equal(thumbs.waiting() + fake.open().length, 0);
});

test('the loader is busy while a fetch runs or waits or the walk goes on, and idle once all is done', async () => {
  const { thumbs, fake, timers } = setup({ count: 60, cacheLimits: { maxEntries: 1000, maxBytes: 1e9 } });
  assert.equal(thumbs.busy(), false);
  thumbs.restartWalk();
  assert.equal(thumbs.busy(), true);
  // The first twelve fetches end; the rest of the walk's first step runs, more steps follow.
  for (const call of fake.open()) call.resolve(1000);
  await flush();
  assert.equal(thumbs.active() + thumbs.waiting(), 8);
  assert.equal(thumbs.busy(), true);
  await finishAll(fake, timers);
  timers.advance(10 * WALK_STEP_MS);
  assert.equal(thumbs.busy(), false);
  assert.equal(thumbs.cache.size, 60);
});

test('the walk goes no farther than the cache holds, and the cache never passes its bound', async () => {
  const limits = { maxEntries: 80, maxBytes: 1e9 };
  const { thumbs, fake, timers, view, positions } = setup({ count: 400, cacheLimits: limits });
  const cards = new Map();  // position -> picture element, the cards of the ±1 view band
  const scrollTo = (top) => {
    view.top = top;
    for (const [p, img] of cards) {
      if (positions.y[p] + CARD < top - view.height || positions.y[p] > top + 2 * view.height) {
        thumbs.cardHidden(p, img);
        cards.delete(p);
      }
    }
    for (let p = 0; p < positions.length; p++) {
      const y = positions.y[p];
      if (y + CARD >= top - view.height && y <= top + 2 * view.height && !cards.has(p)) {
        const img = { src: '' };
        cards.set(p, img);
        thumbs.cardShown(p, img, CARD);
      }
    }
    thumbs.viewChanged();
  };
  scrollTo(0);
  await finishAll(fake, timers);
  // 60 = three quarters of the bound; the cards' own fetches come on top.
  assert.ok(fake.calls.length <= 60 + cards.size, String(fake.calls.length));
  assert.ok(!thumbs.cache.has(399));
  for (let top = 0; top < 100 * ROW; top += 700) {
    scrollTo(top);
    for (let k = 0; k < 3; k++) {
      for (const call of fake.open().slice(0, 7)) call.resolve(1000);
      await flush();
      timers.advance(WALK_STEP_MS);
      assert.ok(thumbs.cache.size <= limits.maxEntries, String(thumbs.cache.size));
    }
  }
  await finishAll(fake, timers);
  // Every card in the page has its picture in the cache.
  for (const [p, img] of cards) assert.equal(img.src, thumbs.cache.get(p).url, String(p));
  assert.ok(thumbs.cache.size <= limits.maxEntries);
});

test('scrolling far away cancels the fetches of the old area; the new walk fetches them again', async () => {
  const { thumbs, fake, view, timers } = setup({ count: 400 });
  thumbs.viewChanged();
  const old = fake.open();
  assert.equal(old.length, 12);
  view.top = 60 * ROW;
  thumbs.viewChanged();
  assert.ok(old.every((c) => c.signal.aborted));
  assert.ok(fake.open().every((c) => idxOf(c) >= 200));
  view.top = 0;
  thumbs.viewChanged();
  await finishAll(fake, timers);
  for (const c of old) assert.ok(thumbs.cache.has(idxOf(c)), c.key);
});

test('the host reset releases every URL, cancels the fetches and keeps out the old folder', async () => {
  for (const statement of ['S.thumbCache.clear()', 'S.thumbPending.clear()']) {
    const { thumbs, fake, urls, timers, resets } = setup({ count: 400 });
    const img = { src: '' };
    thumbs.cardShown(0, img, CARD);
    thumbs.viewChanged();
    fake.open()[0].resolve();
    await flush();
    assert.equal(thumbs.cache.size, 1);
    const running = fake.open();
    if (statement === 'S.thumbCache.clear()') thumbs.cache.clear();
    else thumbs.pending.clear();
    assert.ok(running.every((c) => c.signal.aborted), statement);
    assert.deepEqual([thumbs.pending.size, thumbs.waiting(), thumbs.active()], [0, 0, 0], statement);
    // Answers that raced the cancel fill nothing.
    for (const call of running) call.settled = false;
    for (const call of running) call.resolve();
    await flush();
    timers.advance(10 * WALK_STEP_MS);
    assert.equal(fake.open().length, 0, statement);
    if (statement === 'S.thumbCache.clear()') {
      assert.deepEqual([thumbs.cache.size, urls.live(), resets()], [0, [], 1]);
    } else {
      assert.deepEqual([thumbs.cache.size, resets()], [1, 0]);
    }
  }
});
