// The metadata pushes: records, the loading bar and activity, and the re-filter they cause.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { applyMetadataBatch, createRefilter, metadataFilterActive, REFILTER_DELAY_MS } from '../metadata_push.js';
import { clearFolder } from '../folder_state.js';
import { createState } from '../state.js';
import { createFakeTimers } from './fake_timers.js';

const record = (idx, extra = {}) => ({ idx, aspect: 1.333, rating: 0, personal: 0, ...extra });

test('percentages move the bar; only those between 0 and 100 change the activity', () => {
  const cases = [
    [0, 0, null],
    [100, 100, null],
    [37, 37, 'Reading metadata... 37%'],
    [-1, null, null],
    [undefined, null, null],
    [101, null, null],
  ];
  for (const [pct, bar, activity] of cases) {
    const S = createState();
    assert.deepEqual(applyMetadataBatch(S, [record(0)], pct), { bar, activity, privateSeen: false }, String(pct));
  }
});

test('records replace earlier ones, make missing image entries and carry their aspect', () => {
  const S = createState();
  applyMetadataBatch(S, [record(2, { aspect: 0.75, description: 'old' })], -1);
  assert.equal(S.images.length, 3);
  assert.deepEqual(S.images[2], { idx: 2, aspect: 0.75 });
  assert.deepEqual(S.images[0], { idx: 0, aspect: 1.333 });
  applyMetadataBatch(S, [record(2, { aspect: 1.333, description: 'new' }), { idx: -1 }, null], -1);
  assert.equal(S.metadata[2].description, 'new');
  assert.equal(S.images[2].aspect, 0.75);
  assert.equal(Object.keys(S.metadata).length, 1);
});

test('repeating texts are held once per folder; every record keeps its own values', () => {
  const S = createState();
  const pushed = [
    record(0, { city: 'Lyon', country: 'France', folder: '2024', keywords: ['sea', 'Lyon'], persons: ['Ann'], name: 'a.jpg' }),
    record(1, { city: 'Lyon', country: 'France', folder: '2024', keywords: ['sea'], persons: ['Ann', 'Ann'], name: 'b.jpg' }),
    record(2, { city: '', country: 'France', poi: 'Quai', keywords: [], persons: [], description: 'Lyon' }),
  ];
  const copies = JSON.parse(JSON.stringify(pushed));
  applyMetadataBatch(S, pushed, -1);
  assert.deepEqual([0, 1, 2].map((idx) => S.metadata[idx]), copies);
  // Places, folders, keywords and people once each (one "Lyon" for the city and the keyword);
  // names, descriptions and empty texts are not held.
  assert.deepEqual([...S.recordTexts.keys()].sort(), ['2024', 'Ann', 'France', 'Lyon', 'Quai', 'sea']);
  // A new folder starts its own.
  clearFolder(S);
  assert.equal(S.recordTexts.size, 0);
});

test('a private record is seen at once; the initial settings always re-filter', () => {
  const S = createState();
  assert.equal(applyMetadataBatch(S, [record(0), record(1, { personal: 1 })], -1).privateSeen, true);
  const view = { location: '', keywords: '', group: 'none', sort: 'none' };
  assert.equal(metadataFilterActive(S, view), true);
  S.showPersonal = true;
  assert.equal(metadataFilterActive(S, view), false);
  assert.equal(metadataFilterActive(S, { ...view, keywords: ' beach ' }), true);
  assert.equal(metadataFilterActive(S, { ...view, location: '   ' }), false);
});

test('a burst of pushes re-filters once, 800 ms after the last; now() cancels the wait', () => {
  const timers = createFakeTimers();
  let runs = 0;
  const refilter = createRefilter(() => { runs += 1; }, timers);
  refilter.later();
  timers.advance(REFILTER_DELAY_MS - 1);
  refilter.later();
  timers.advance(REFILTER_DELAY_MS - 1);
  assert.equal(runs, 0);
  timers.advance(1);
  assert.equal(runs, 1);
  refilter.later();
  refilter.now();
  assert.equal(runs, 2);
  timers.advance(REFILTER_DELAY_MS * 2);
  assert.equal(runs, 2);
});

test('private records re-filter once before the next paint however many pushes came', () => {
  const timers = createFakeTimers();
  let runs = 0;
  const refilter = createRefilter(() => { runs += 1; }, timers);
  refilter.later();
  for (let push = 0; push < 200; push++) refilter.nextFrame();
  // A plain push in the same frame does not put the private one off by 800 ms.
  refilter.later();
  assert.equal(runs, 0);
  timers.frame();
  assert.equal(runs, 1);
  timers.advance(REFILTER_DELAY_MS * 2);
  timers.frame();
  assert.equal(runs, 1);
  assert.equal(refilter.pending(), false);
  // The shared input timer of the filter row is the same re-filter with its own delay.
  const input = createRefilter(() => { runs += 1; }, timers, 300);
  input.later();
  timers.advance(299);
  input.later();
  timers.advance(299);
  assert.equal(runs, 1);
  input.now();
  timers.advance(300);
  assert.equal(runs, 2);
});
