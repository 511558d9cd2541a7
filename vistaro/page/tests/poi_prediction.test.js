// The offline-POI search: two characters, 200 ms after the last input, and only the latest
// search's answer taken whatever order the answers come in.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createPoiPrediction, POI_SEARCH_DELAY_MS } from '../poi_prediction.js';
import { createFakeTimers } from './fake_timers.js';

// Returns a search under fake timers whose calls are answered by hand (calls[i] = {args,
// resolve, reject}) and whose taken lists land in `seen`.
function harness() {
  const timers = createFakeTimers();
  const calls = [];
  const seen = [];
  const search = (...args) => new Promise((resolve, reject) => calls.push({ args, resolve, reject }));
  const prediction = createPoiPrediction({ search, onPredictions: (list) => seen.push(list), timers });
  return { timers, calls, seen, prediction };
}

const flush = () => new Promise((resolve) => setImmediate(resolve));

test('a search starts 200 ms after the last input of two or more characters', async () => {
  const { timers, calls, seen, prediction } = harness();
  assert.equal(prediction.input('E', 'France', ''), false);
  timers.advance(POI_SEARCH_DELAY_MS * 2);
  assert.equal(calls.length, 0);
  assert.equal(prediction.input('Ei', 'France', 'Paris'), true);
  timers.advance(POI_SEARCH_DELAY_MS - 1);
  prediction.input('Eif', 'France', 'Paris');
  timers.advance(POI_SEARCH_DELAY_MS - 1);
  assert.equal(calls.length, 0);
  timers.advance(1);
  assert.deepEqual(calls.map((c) => c.args), [['Eif', 'France', 'Paris']]);
  calls[0].resolve(null);
  await flush();
  assert.deepEqual(seen, [[]]);
});

test('an answer to an older search is dropped, whichever comes first', async () => {
  const cases = [
    ['newer answers first', [1, 0]],
    ['older answers first', [0, 1]],
  ];
  for (const [name, order] of cases) {
    const { timers, calls, seen, prediction } = harness();
    prediction.input('Ei', '', '');
    timers.advance(POI_SEARCH_DELAY_MS);
    prediction.input('Eif', '', '');
    timers.advance(POI_SEARCH_DELAY_MS);
    const answers = [[{ name: 'Eiffel old' }], [{ name: 'Eiffel new' }]];
    for (const i of order) {
      calls[i].resolve(answers[i]);
      await flush();
    }
    assert.deepEqual(seen, [answers[1]], name);
  }
});

test('a shorter text, a cancel or a failure leaves the answer untaken', async () => {
  const { timers, calls, seen, prediction } = harness();
  prediction.input('Ei', '', '');
  timers.advance(POI_SEARCH_DELAY_MS);
  prediction.input('E', '', '');
  calls[0].resolve([{ name: 'Eiffel' }]);
  await flush();
  prediction.input('Ei', '', '');
  prediction.cancel();
  assert.equal(prediction.waiting(), false);
  timers.advance(POI_SEARCH_DELAY_MS);
  assert.equal(calls.length, 1);
  prediction.input('Ei', '', '');
  timers.advance(POI_SEARCH_DELAY_MS);
  calls[1].reject(new Error('gone'));
  await flush();
  const throwing = createPoiPrediction({ search: () => { throw new Error('no host'); }, onPredictions: () => seen.push('x'), timers });
  throwing.input('Ei', '', '');
  timers.advance(POI_SEARCH_DELAY_MS);
  await flush();
  assert.deepEqual(seen, []);
});
