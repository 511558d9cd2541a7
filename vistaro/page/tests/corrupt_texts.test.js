// The Corrupt Image Manager's texts: sizes, marks, status lines, buttons, info lines and answers.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  buttonStates, deletionQuestion, deletionStatus, rewriteFailureLine, formatSize, infoLines, kestrinOutcome, listStatus, MARK_FAIL,
  MARK_NA, MARK_OK, oneStarButton, progressView, rewriteOutcome, rowCells, scanStatus,
} from '../corrupt_texts.js';

const record = (extra = {}) => ({
  filepath: '/p/a.jpg', name: 'a.jpg', folder: '/p', detection_date: '2026-01-02 03:04:05', file_size: null,
  acknowledged: 0, width: null, height: null, exiftool_ok: null, exiftool_error: null, has_soi: null,
  has_eoi: null, decoder_ok: null, decoder_warnings: null, analysed_date: null, ...extra,
});

test('sizes: MB with one decimal, KB whole, bytes plain, "?" without a size', () => {
  const cases = [
    [0, '?'], [null, '?'], [undefined, '?'], [1000, '1000 B'], [1023, '1023 B'], [1024, '1 KB'],
    [1536, '2 KB'], [1048575, '1024 KB'], [1048576, '1.0 MB'], [5 * 1048576 + 524288, '5.5 MB'],
  ];
  for (const [bytes, text] of cases) assert.equal(formatSize(bytes), text, String(bytes));
});

test('cells: the four check columns mark ok, fail and not tested', () => {
  const cases = [
    [{}, ['?', MARK_NA], ['—', MARK_NA], ['—', MARK_NA], ['—', MARK_NA]],
    [{ width: 0, height: 0, exiftool_ok: 0, has_soi: 1, has_eoi: 0, decoder_ok: 0 },
      ['0×0', MARK_FAIL], ['✗', MARK_FAIL], ['✗', MARK_FAIL], ['✗', MARK_FAIL]],
    [{ width: 640, height: 480, exiftool_ok: 1, has_soi: 1, has_eoi: 1, decoder_ok: 1 },
      ['640×480', MARK_OK], ['✓', MARK_OK], ['✓', MARK_OK], ['✓', MARK_OK]],
    [{ width: 640, height: null, exiftool_ok: true, has_soi: 1, has_eoi: null },
      ['?', MARK_NA], ['—', MARK_NA], ['✗', MARK_NA], ['—', MARK_NA]],
    [{ width: 0, height: 5, has_soi: null, has_eoi: 0 }, ['0×5', MARK_OK], ['—', MARK_NA], ['—', MARK_FAIL],
      ['—', MARK_NA]],
  ];
  for (const [extra, dims, exif, markers, decoder] of cases) {
    const cells = rowCells(record(extra));
    const pair = (mark) => [mark.text, mark.cls];
    assert.deepEqual(
      [pair(cells.dimensions), pair(cells.exiftool), pair(cells.markers), pair(cells.decoder)],
      [dims, exif, markers, decoder],
      JSON.stringify(extra),
    );
  }
  assert.deepEqual(rowCells(record({ name: '', folder: null, file_size: 1536 })).file, '?');
  assert.deepEqual(rowCells(record({ name: '', folder: null, file_size: 1536 })).path, '');
  assert.deepEqual(rowCells(record({ file_size: 1536 })).size, '2 KB');
});

test('status lines of the list, a deletion and a folder scan', () => {
  const cases = [
    [listStatus(0, false), 'No corrupt images'],
    [listStatus(0, true), 'No ★1 rated images'],
    [listStatus(1, false), '1 corrupt image'],
    [listStatus(3, false), '3 corrupt images'],
    [listStatus(2, true), '2 ★1 rated images'],
    [deletionStatus(3, 2), '3 images (2 deleted)'],
    [deletionStatus(1, 1), '1 image (1 deleted)'],
    [deletionStatus(2, 1, [{ record: record({ name: 'a.jpg' }), reason: 'read-only' }]),
      '2 images — 1 image moved to the Recycle Bin, 1 image failed:\na.jpg: read-only'],
    [deletionStatus(2, 0, [{ record: record({ name: 'a.jpg' }), reason: 'x' }, { record: { filepath: '/p/b' }, reason: 'y' }]),
      '2 images — 0 images moved to the Recycle Bin, 2 images failed:\na.jpg: x\n/p/b: y'],
    [scanStatus(4, 2, 3), '4 images (+2 found)'],
    [scanStatus(4, 0, 3), '4 images (no new corrupt)'],
    [scanStatus(1, 0, 0), '1 image — no new corrupt found'],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test('buttons follow the selection size and stay busy while their run goes on', () => {
  const view = (states) => Object.fromEntries(Object.entries(states).map(([k, v]) => [k, [v.disabled, v.label]]));
  assert.deepEqual(view(buttonStates(0)), {
    analyse: [true, 'Analyse'], openPath: [true, 'Open path'], delete: [true, 'Delete image(s)'],
    checkPath: [true, 'Check photos in path'], kestrin: [true, 'Try Kestrin (internal tool)'],
  });
  assert.deepEqual(view(buttonStates(1)), {
    analyse: [false, 'Analyse'], openPath: [false, 'Open path'], delete: [false, 'Delete image(s)'],
    checkPath: [false, 'Check photos in path'], kestrin: [false, 'Try Kestrin (internal tool)'],
  });
  assert.deepEqual(view(buttonStates(2)), {
    analyse: [false, 'Analyse (2)'], openPath: [true, 'Open path'], delete: [false, 'Delete image(s) (2)'],
    checkPath: [false, 'Check photos in path'], kestrin: [false, 'Try Kestrin (2)'],
  });
  assert.deepEqual(view(buttonStates(3, { analysing: true, scanning: true, launching: true })), {
    analyse: [true, 'Analysing...'], openPath: [true, 'Open path'], delete: [false, 'Delete image(s) (3)'],
    checkPath: [true, 'Scanning...'], kestrin: [true, 'Launching...'],
  });
  assert.deepEqual(oneStarButton(false, false), { label: 'Show 1-star rated', disabled: false, active: false });
  assert.deepEqual(oneStarButton(true, false), { label: 'Show corrupt images', disabled: false, active: true });
  assert.deepEqual(oneStarButton(false, true), { label: 'Loading...', disabled: true, active: false });
});

test('info lines show only the values there are, the count only for several rows', () => {
  assert.deepEqual(infoLines(record(), 1).map((l) => l.text), ['/p/a.jpg', 'Detected: 2026-01-02 03:04:05']);
  const full = record({ analysed_date: '2026-02-03 04:05', exiftool_error: 'File is empty', decoder_warnings: 'w1; w2' });
  assert.deepEqual(infoLines(full, 3), [
    { text: '3 images selected', cls: 'cim-info-count' },
    { text: '/p/a.jpg', cls: 'cim-info-path' },
    { text: 'Detected: 2026-01-02 03:04:05', cls: '' },
    { text: 'Last analysed: 2026-02-03 04:05', cls: '' },
    { text: 'Exiftool: File is empty', cls: 'cim-info-error' },
    { text: 'Decoder: w1; w2', cls: 'cim-info-warning' },
  ]);
});

test('progress, the deletion question and the answers of Kestrin and the thumbnail rewrite', () => {
  assert.deepEqual(progressView(0, 7), { width: '0%', text: '0 / 7' });
  assert.deepEqual(progressView(4, 7), { width: '57%', text: '4 / 7' });
  assert.deepEqual(progressView(0, 0), { width: '0%', text: '0 / 0' });
  assert.equal(deletionQuestion([record({ name: 'a <b>&.jpg' })]), 'Move "a <b>&.jpg" to Recycle Bin?');
  assert.equal(deletionQuestion([record(), record()]), 'Move 2 images to Recycle Bin?');

  const notFound = 'Kestrin not found. It should be in the same folder as Vistaro.';
  const kestrin = [
    [{ ok: true }, undefined, { status: 'Kestrin launched with 3 image(s)' }],
    [{ error: notFound }, undefined, { alert: 'Could not launch Kestrin: ' + notFound }],
    [null, undefined, { alert: 'Could not launch Kestrin: unknown error' }],
    [{}, undefined, { alert: 'Could not launch Kestrin: unknown error' }],
    [undefined, new Error('bridge gone'), { alert: 'Failed to launch Kestrin: bridge gone' }],
  ];
  for (const [answer, failure, want] of kestrin) assert.deepEqual(kestrinOutcome(answer, 3, failure), want);

  const failed = 'Thumbnail regeneration failed or image too damaged';
  const rewrite = [
    [{ ok: true, thumb_b64: 'QUJD' }, false, { image: 'QUJD' }],
    [{ ok: false, error: failed }, false, { error: failed }],
    [{ ok: true, thumb_b64: null }, false, { error: 'Failed' }],
    [null, false, { error: 'Failed' }],
    [null, true, { error: 'Error' }],
    [null, new Error('bridge gone'), { error: 'bridge gone' }],
  ];
  for (const [answer, callFailed, want] of rewrite) assert.deepEqual(rewriteOutcome(answer, callFailed), want);
  assert.equal(rewriteFailureLine('The folder is read-only'), 'EXIF thumbnail not created: The folder is read-only');
});
