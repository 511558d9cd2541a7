// Moving photos to the Recycle Bin: the deleted set, what a deletion does to the page state and
// the confirm flow with its texts and console lines.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { clearFolder } from '../folder_state.js';
import { applyMetadataBatch } from '../metadata_push.js';
import { applyDeletion, createTrashFlow, trashProgressText } from '../photo_trash.js';
import { createState } from '../state.js';
import { applyBasicView } from '../view_filter.js';

// An open folder of `count` photos with records for `withRecords` and a recording thumbnail cache.
function folder(count, withRecords) {
  const S = createState();
  S.images = Array.from({ length: count }, (_, idx) => ({ idx, aspect: 1.333 }));
  S.totalImages = count;
  for (const idx of withRecords) S.metadata[idx] = { idx, personal: 0 };
  S.released = [];
  S.thumbCache = { delete: (idx) => { S.released.push(idx); return true; } };
  return S;
}

test('deleting photo 5 of 100 takes exactly it out of the view and lowers the total', () => {
  const S = folder(100, [4, 5, 6]);
  S.selectedImages.add(5);
  assert.equal(applyDeletion(S, [5]), 1);
  applyBasicView(S);
  assert.equal(S.totalImages, 99);
  assert.equal(S.viewIndices.length, 99);
  assert.equal(S.viewIndices.includes(5), false);
  assert.deepEqual(S.viewIndices.slice(4, 6), [4, 6], 'indices are never renumbered');
  assert.equal(S.metadata[5]._deleted, true);
  assert.deepEqual(S.released, [5]);
  assert.equal(S.selectedImages.size, 0);
});

test('a photo deleted before its record came, or whose record is pushed again, stays out', () => {
  const S = folder(10, [2]);
  applyDeletion(S, [2, 7]);
  applyMetadataBatch(S, [{ idx: 7, aspect: 1.333 }, { idx: 2, aspect: 1.333, personal: 0 }], -1);
  applyBasicView(S);
  assert.deepEqual(S.viewIndices, [0, 1, 3, 4, 5, 6, 8, 9]);
  assert.equal(S.metadata[7]._deleted, true);
});

test('repeated, foreign and already deleted indices change nothing more', () => {
  const S = folder(10, []);
  assert.equal(applyDeletion(S, [3, 3, -1, 10, 2.5, '4']), 1);
  assert.equal(applyDeletion(S, [3]), 0);
  assert.equal(S.totalImages, 9);
});

test('opening a folder forgets its deleted photos', () => {
  const S = folder(10, []);
  applyDeletion(S, [1]);
  clearFolder(S);
  S.images = Array.from({ length: 3 }, (_, idx) => ({ idx, aspect: 1.333 }));
  applyBasicView(S);
  assert.deepEqual(S.viewIndices, [0, 1, 2]);
});

test('the progress text', () => {
  assert.equal(trashProgressText(1), 'Moving 1 image to Recycle Bin...');
  assert.equal(trashProgressText(3), 'Moving 3 images to Recycle Bin...');
});

// A tool controller stand-in that runs the call as the real one does, without progress.
function flowSetup(answer) {
  const S = folder(10, []);
  const seen = { calls: [], deleted: [], log: [], dialog: [], ended: 0 };
  const tools = {
    async run({ text, call, onAnswer, describe, failLabel, failText }) {
      seen.text = text;
      try {
        const answer = await call();
        onAnswer(answer);
        seen.notice = describe(answer).text;
      } catch (error) {
        seen.log.push(['error', failLabel, error.message]);
        seen.notice = failText;
      }
      seen.ended += 1;
    },
  };
  const host = {
    delete_images: (indices) => {
      seen.calls.push(indices);
      return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
    },
  };
  const flow = createTrashFlow({
    S,
    tools,
    host: () => host,
    ui: { showDialog: (indices) => seen.dialog.push(indices), hideDialog: () => seen.dialog.push('hidden') },
    log: { warn: (...a) => seen.log.push(['warn', ...a]), error: (...a) => seen.log.push(['error', ...a]) },
    onDeleted: (indices) => seen.deleted.push(indices),
  });
  return { S, seen, flow };
}

test('the confirm flow: answers, per-photo errors and a failed call', async () => {
  const cases = [
    ['two deleted', { deleted: 2, deleted_indices: [4, 1], errors: [] }, [[4, 1]], [],
      '2 images moved to the Recycle Bin.'],
    ['none deleted', { deleted: 0, deleted_indices: [], errors: [] }, [], [], '0 images moved to the Recycle Bin.'],
    ['missing list', { deleted: 1, errors: [] }, [[]], [], '1 image moved to the Recycle Bin.'],
    ['one failed', { deleted: 1, deleted_indices: [4], errors: [{ idx: 1, error: 'busy' }] }, [[4]],
      [['warn', 'Delete errors:', [{ idx: 1, error: 'busy' }]]], '1 image moved to the Recycle Bin, 1 image failed:'],
    ['call failed', new Error('no host'), [], [['error', 'Delete failed:', 'no host']], 'Moving to the Recycle Bin'],
  ];
  for (const [name, answer, deleted, log, notice] of cases) {
    const { S, seen, flow } = flowSetup(answer);
    S.selectedImages.add(4);
    S.selectedImages.add(1);
    flow.show([...S.selectedImages]);
    await flow.confirm();
    assert.deepEqual(seen.dialog, [[4, 1], 'hidden'], name);
    assert.deepEqual(seen.calls, [[4, 1]], name);
    assert.equal(seen.text, 'Moving 2 images to Recycle Bin...', name);
    assert.deepEqual(seen.deleted, deleted, name);
    assert.deepEqual(seen.log, log, name);
    assert.equal(seen.notice, notice, name);
    assert.equal(seen.ended, 1, name);
  }
});

test('Cancel closes the dialog and keeps the selection', () => {
  const { S, seen, flow } = flowSetup({});
  S.selectedImages.add(3);
  flow.show([3]);
  flow.cancel();
  assert.deepEqual(seen.dialog, [[3], 'hidden']);
  assert.deepEqual([...S.selectedImages], [3]);
  assert.deepEqual(seen.calls, []);
});
