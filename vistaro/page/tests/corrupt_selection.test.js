// The Corrupt Image Manager's selection: clicks, Ctrl toggles, Shift ranges and select-all.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  clickRow, createCorruptState, firstSelected, selectAll, selectedRows, showList,
} from '../corrupt_selection.js';

const withRows = (n) => {
  const state = createCorruptState();
  showList(state, Array.from({ length: n }, (_, i) => ({ filepath: '/p/' + i })), false);
  return state;
};

test('clicks select, toggle and extend from the anchor in either direction', () => {
  const cases = [
    // [clicks as [row, keys], selected rows, anchor]
    [[[2, {}], [5, { shift: true }]], [2, 3, 4, 5], 5],
    [[[2, {}], [5, { shift: true }], [3, { ctrl: true }]], [2, 4, 5], 3],
    [[[5, { shift: true }]], [5], 5],
    [[[6, {}], [3, { shift: true }]], [3, 4, 5, 6], 3],
    [[[0, {}], [1, { ctrl: true }], [5, { ctrl: true }], [7, { shift: true, ctrl: true }]], [0, 1, 5, 6, 7], 7],
    [[[0, {}], [1, { ctrl: true }], [5, { ctrl: true }], [7, { shift: true }]], [5, 6, 7], 7],
    [[[1, {}], [1, { ctrl: true }]], [], 1],
    [[[1, {}], [4, {}]], [4], 4],
  ];
  for (const [clicks, rows, anchor] of cases) {
    const state = withRows(8);
    for (const [row, keys] of clicks) clickRow(state, row, keys);
    assert.deepEqual(selectedRows(state), rows, JSON.stringify(clicks));
    assert.equal(state.lastClicked, anchor, JSON.stringify(clicks));
  }
});

test('select-all takes every row and keeps the anchor; an empty list changes nothing', () => {
  const state = withRows(4);
  clickRow(state, 2, {});
  assert.equal(selectAll(state), true);
  assert.deepEqual(selectedRows(state), [0, 1, 2, 3]);
  assert.equal(state.lastClicked, 2);
  assert.equal(firstSelected(state), state.data[0]);

  const empty = withRows(0);
  assert.equal(selectAll(empty), false);
  assert.deepEqual(selectedRows(empty), []);
  assert.equal(firstSelected(empty), null);
});

test('the first selected record is the lowest row, and a new list forgets the selection', () => {
  const state = withRows(12);
  clickRow(state, 10, {});
  clickRow(state, 2, { ctrl: true });
  assert.equal(firstSelected(state).filepath, '/p/2');  // numeric order, not text order
  const corrupt = state.data;
  state.corruptData = corrupt;
  showList(state, [{ filepath: '/q' }], true);
  assert.deepEqual(selectedRows(state), []);
  assert.equal(state.lastClicked, -1);
  assert.equal(state.corruptData, corrupt);
});
