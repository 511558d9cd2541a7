// The slideshow against a server that answers as the loopback server does (the slide after an
// index is (index + dir) modulo the number of images), with timers and image loads run by hand.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createFakeTimers } from '../../../page/tests/fake_timers.js';
import {
  counterText, CROSSFADE_MS, createSlideshow, NO_SLIDE_TEXT, SLIDE_INTERVAL_MS,
} from '../viewer_slideshow.js';
import { createViewerState } from '../viewer_state.js';

// Lets every settled promise's callbacks run.
const flush = () => new Promise((resolve) => setImmediate(resolve));

function setUp({ start, total, failing = new Set(), held = () => false }) {
  const timers = createFakeTimers();
  const V = createViewerState({ _viewerIdx: start, _apiBase: 'http://x/api' });
  const world = {
    V, timers, asked: [], counter: null, main: 'main-start', next: null, pending: null, log: [], gaveUp: [],
  };
  const api = {
    get(action, params) {
      world.asked.push(`${action} idx=${V._viewerIdx} dir=${params.dir}`);
      if (total === 0) return Promise.resolve({ error: 'no images' });
      const n = (((V._viewerIdx + params.dir) % total) + total) % total;
      return Promise.resolve({ idx: n, total, full_url: `full/${n}` });
    },
  };
  const view = {
    setCinema: (on) => world.log.push(`cinema ${on}`),
    resetZoom: () => world.log.push('zoom 1'),
    showCounter: (text) => { world.counter = text; },
    hideCounter: () => { world.counter = null; },
    warm: (url) => world.log.push(`warm ${url}`),
    loadNext(url, onLoad, onError) {
      world.next = url;
      world.pending = { url, onLoad, onError };
    },
    startCrossfade: () => world.log.push('fade'),
    finishCrossfade: (url) => { world.main = url; world.next = null; },
    clearCrossfade: () => { world.next = null; world.log.push('clear'); },
  };
  const onGiveUp = (text) => world.gaveUp.push(text);
  world.show = createSlideshow({ V, api, timers, view, holdSlide: held, onGiveUp });
  // Ends the pending load of the second layer as the browser would.
  world.load = () => {
    const { url, onLoad, onError } = world.pending;
    world.pending = null;
    if (failing.has(url)) onError();
    else onLoad();
  };
  // Ends every load the slideshow starts until it starts no more, letting replies arrive between.
  world.loadAll = async () => {
    await flush();
    while (world.pending) {
      world.load();
      await flush();
    }
  };
  // One tick of the slideshow with its image loaded and its crossfade run to the end.
  world.slide = async () => {
    timers.advance(SLIDE_INTERVAL_MS);
    world.load();
    timers.advance(CROSSFADE_MS);
    await flush();
  };
  return world;
}

test('the counter reads the shown image of the total', () => {
  assert.equal(counterText(118, 120), '119 / 120');
  assert.equal(counterText(0, 1), '1 / 1');
});

test('a slideshow started at index 118 of 120 counts 119, 120, then 1', async () => {
  const w = setUp({ start: 118, total: 120 });
  w.show.start();
  await flush();
  assert.deepEqual(w.log.slice(0, 2), ['cinema true', 'zoom 1']);
  assert.equal(w.counter, '119 / 120');
  await w.slide();
  assert.equal(w.main, 'full/119');
  assert.equal(w.V._viewerIdx, 119);
  assert.equal(w.counter, '120 / 120');
  await w.slide();
  assert.equal(w.main, 'full/0');
  assert.equal(w.V._viewerIdx, 0);
  assert.equal(w.counter, '1 / 120');
});

test('the layers swap only after the crossfade', async () => {
  const w = setUp({ start: 0, total: 3 });
  w.show.start();
  await flush();
  w.timers.advance(SLIDE_INTERVAL_MS);
  assert.equal(w.next, 'full/1');
  assert.equal(w.V._slideTransitioning, true);
  w.load();
  w.timers.advance(CROSSFADE_MS - 1);
  assert.equal(w.main, 'main-start');
  assert.equal(w.V._viewerIdx, 0);
  w.timers.advance(1);
  assert.equal(w.main, 'full/1');
  assert.equal(w.next, null);
  assert.equal(w.V._slideTransitioning, false);
});

test('a tick while the next slide is still loading does nothing', async () => {
  const w = setUp({ start: 0, total: 3 });
  w.show.start();
  await flush();
  w.timers.advance(SLIDE_INTERVAL_MS);
  const asked = w.asked.length;
  w.timers.advance(SLIDE_INTERVAL_MS * 2);
  assert.equal(w.asked.length, asked);
  assert.equal(w.next, 'full/1');
});

test('a slide that fails to load is passed over at once for the one after it', async () => {
  // Photos 5 and 6 cannot be loaded (deleted, moved to the bin): the tick ends on photo 7.
  const w = setUp({ start: 4, total: 10, failing: new Set(['full/5', 'full/6']) });
  w.show.start();
  await flush();
  w.timers.advance(SLIDE_INTERVAL_MS);
  await w.loadAll();
  w.timers.advance(CROSSFADE_MS);
  await flush();
  assert.equal(w.main, 'full/7');
  assert.equal(w.V._viewerIdx, 7);
  assert.equal(w.counter, '8 / 10');
  assert.deepEqual(w.asked.filter((a) => !a.endsWith('dir=0')), [
    'get_slide idx=4 dir=1', 'get_slide idx=4 dir=2', 'get_slide idx=4 dir=3', 'get_slide idx=7 dir=1',
  ]);
  // The next tick goes on from there, one photo on.
  await w.slide();
  assert.equal(w.V._viewerIdx, 8);
  assert.equal(w.show.running(), true);
  assert.deepEqual(w.gaveUp, []);
});

test('a slideshow that can load no photo stops with a message', async () => {
  for (const { start, total } of [{ start: 1, total: 3 }, { start: 0, total: 1 }]) {
    const failing = new Set(Array.from({ length: total }, (_, i) => `full/${i}`));
    const w = setUp({ start, total, failing });
    w.show.start();
    await flush();
    w.timers.advance(SLIDE_INTERVAL_MS);
    await w.loadAll();
    // Every photo was tried once, the shown one last.
    const tried = w.asked.filter((a) => !a.endsWith('dir=0'));
    assert.equal(tried.length, total, `total ${total}`);
    assert.equal(w.show.running(), false);
    assert.deepEqual(w.gaveUp, [NO_SLIDE_TEXT]);
    assert.equal(w.log.at(-1), 'cinema false');
    assert.equal(w.counter, null);
    assert.equal(w.main, 'main-start');
    assert.equal(w.V._viewerIdx, start);
    w.timers.advance(SLIDE_INTERVAL_MS * 3);
    await flush();
    assert.equal(w.asked.filter((a) => !a.endsWith('dir=0')).length, total);
  }
});

test('stopping while a failed slide is passed over drops the next reply', async () => {
  const w = setUp({ start: 0, total: 5, failing: new Set(['full/1']) });
  w.show.start();
  await flush();
  w.timers.advance(SLIDE_INTERVAL_MS);
  w.load();
  w.show.stop();
  await w.loadAll();
  assert.equal(w.next, null);
  assert.equal(w.V._viewerIdx, 0);
  assert.equal(w.V._slideshowPreloaded, null);
  assert.deepEqual(w.gaveUp, []);
});

test('stopping during a crossfade keeps the shown image and its index', async () => {
  const w = setUp({ start: 2, total: 10 });
  w.show.start();
  await flush();
  w.timers.advance(SLIDE_INTERVAL_MS);
  w.load();
  w.show.stop();
  assert.equal(w.counter, null);
  w.timers.advance(CROSSFADE_MS * 2);
  await flush();
  assert.equal(w.main, 'main-start');
  assert.equal(w.V._viewerIdx, 2);
  assert.equal(w.counter, null);
  assert.equal(w.V._slideshowTimer, null);
  assert.equal(w.V._slideshowPreloaded, null);
});

test('a reply that comes after the stop is dropped', async () => {
  const w = setUp({ start: 0, total: 5 });
  w.show.start();
  w.show.stop();
  await flush();
  assert.equal(w.V._slideshowPreloaded, null);
  assert.equal(w.counter, null);
  assert.ok(!w.log.some((line) => line.startsWith('warm')));
});

test('without images the slideshow stays on the current image', async () => {
  const w = setUp({ start: 0, total: 0 });
  w.show.start();
  await flush();
  w.timers.advance(SLIDE_INTERVAL_MS * 3);
  await flush();
  assert.equal(w.counter, null);
  assert.equal(w.next, null);
  assert.equal(w.V._viewerIdx, 0);
});

test('unsaved edits stop the slideshow instead of being replaced by the next slide', async () => {
  let dirty = false;
  const w = setUp({ start: 0, total: 5, held: () => dirty });
  w.show.start();
  await flush();
  await w.slide();
  assert.equal(w.V._viewerIdx, 1);
  // Edits made during the crossfade keep the slide they were made on.
  w.timers.advance(SLIDE_INTERVAL_MS);
  w.load();
  dirty = true;
  w.timers.advance(CROSSFADE_MS);
  await flush();
  assert.equal(w.V._viewerIdx, 1);
  assert.equal(w.main, 'full/1');
  assert.equal(w.show.running(), false);
  assert.equal(w.log.at(-1), 'cinema false');
});
