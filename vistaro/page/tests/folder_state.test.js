// Opening a folder: the old folder is forgotten at the call, pushes before the host's reset are
// dropped, records after it are kept, and the reply sizes the images.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { applyOpenReply, clearFolder, createFolderGate } from '../folder_state.js';
import { applyMetadataBatch } from '../metadata_push.js';
import { createState } from '../state.js';
import { createThumbCache } from '../thumb_cache.js';
import { workerStatusText, formatCount } from '../format.js';
import { applyBasicView } from '../view_filter.js';

test('early records of the new folder survive; the old folder\'s late pushes do not', () => {
  const S = createState();
  const gate = createFolderGate();
  S.thumbCache = createThumbCache({ revokeObjectURL: () => {}, onClear: () => gate.reset() });
  const push = (records) => { if (gate.accepts()) applyMetadataBatch(S, records, -1); };

  push([{ idx: 7, aspect: 2, description: 'old folder' }]);
  clearFolder(S);
  gate.opening();
  assert.deepEqual(S.metadata, {});
  push([{ idx: 7, aspect: 2, description: 'old folder, late' }]);
  S.thumbCache.set(1, { url: 'blob:1', w: 300, bytes: 1 });
  S.thumbCache.clear();                       // the host's reset statement
  push([{ idx: 1, aspect: 0.5, description: 'new folder, early' }]);
  gate.replied();
  assert.equal(applyOpenReply(S, { count: 3, port: 4000, base: 'http://127.0.0.1:4000/t/2' }), 3);
  push([{ idx: 2, aspect: 1.333, description: 'new folder, later' }]);

  assert.deepEqual(Object.keys(S.metadata), ['1', '2']);
  assert.equal(S.metadata[1].description, 'new folder, early');
  assert.deepEqual(S.images, [{ idx: 0, aspect: 1.333 }, { idx: 1, aspect: 0.5 }, { idx: 2, aspect: 1.333 }]);
  assert.equal(S.thumbBase, 'http://127.0.0.1:4000/t/2');
  assert.deepEqual(S.viewIndices, [0, 1, 2]);
  assert.deepEqual(S.groups, [{ label: '', indices: [0, 1, 2] }]);
});

test('an empty folder gives no images and an empty view', () => {
  const S = createState();
  assert.equal(applyOpenReply(S, { count: 0, port: 1, base: 'b' }), 0);
  assert.deepEqual(S.images, []);
  assert.deepEqual(S.groups, [{ label: '', indices: [] }]);
  assert.equal(applyOpenReply(S, null), 0);
});

test('the basic view hides private images until they are shown', () => {
  const S = createState();
  applyOpenReply(S, { count: 3, base: '' });
  applyMetadataBatch(S, [{ idx: 1, personal: true }], -1);
  applyBasicView(S);
  assert.deepEqual(S.viewIndices, [0, 2]);
  S.showPersonal = true;
  applyBasicView(S);
  assert.deepEqual(S.viewIndices, [0, 1, 2]);
});

test('worker and count texts', () => {
  assert.equal(workerStatusText(2, 'Reading metadata, Thumbnails (2)'), '⚙ 2 · Reading metadata, Thumbnails (2)');
  assert.equal(workerStatusText(1, ''), '⚙ 1');
  assert.equal(workerStatusText(0, 'x'), '');
  assert.equal(formatCount(12345), (12345).toLocaleString());
});
