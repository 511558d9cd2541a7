// The page's rest after a scroll: told once the view stops, again while the thumbnails load, once
// more when they are done, and never without a scroll.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { AGAIN_MS, createRestWatch, REST_MS } from '../rest_watch.js';
import { createFakeTimers } from './fake_timers.js';

function setup() {
  const timers = createFakeTimers();
  const state = { busy: false, told: 0 };
  const watch = createRestWatch({ timers, busy: () => state.busy, onRest: () => { state.told += 1; } });
  return { timers, state, watch };
}

test('a page that was never scrolled, or whose view keeps moving, is never told to rest', () => {
  const { timers, state, watch } = setup();
  timers.advance(60000);
  assert.equal(state.told, 0);
  for (let i = 0; i < 50; i++) {
    watch.moved();
    timers.advance(REST_MS - 1);
  }
  assert.equal(state.told, 0);
});

test('the view at rest after a scroll with nothing loading is told once', () => {
  const { timers, state, watch } = setup();
  watch.moved();
  timers.advance(REST_MS);
  assert.equal(state.told, 1);
  timers.advance(60000);
  assert.equal(state.told, 1);
  assert.equal(timers.pending(), 0);
});

test('while the thumbnails load at rest it is told every few seconds, and once more when they are done', () => {
  const { timers, state, watch } = setup();
  state.busy = true;
  watch.moved();
  timers.advance(REST_MS);
  assert.equal(state.told, 1);
  timers.advance(AGAIN_MS);
  assert.equal(state.told, 2);
  state.busy = false;
  timers.advance(AGAIN_MS);
  assert.equal(state.told, 3);
  timers.advance(60000);
  assert.equal(state.told, 3);
});

test('a new scroll starts the wait for rest afresh, and a stop forgets it', () => {
  const { timers, state, watch } = setup();
  state.busy = true;
  watch.moved();
  timers.advance(REST_MS);
  assert.equal(state.told, 1);
  watch.moved();
  timers.advance(REST_MS - 1);
  assert.equal(state.told, 1, 'told while the view moved');
  timers.advance(1);
  assert.equal(state.told, 2);
  watch.stop();
  timers.advance(60000);
  assert.equal(state.told, 2);
});
