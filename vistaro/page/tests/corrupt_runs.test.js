// The Corrupt Image Manager's runs: analysis merged by identity, deletion order and scan hits.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { ANALYSIS_WORKERS, mergeScanHits, runAnalysis, runDeletion } from '../corrupt_runs.js';

const records = (n) => Array.from({ length: n }, (_, i) => ({ filepath: '/p/' + i, name: i + '.jpg', width: null }));

// Calls the tests answer by hand, in any order.
function heldCalls() {
  const out = [];
  const call = (record) => new Promise((resolve, reject) => out.push({ record, resolve, reject }));
  return { out, call };
}

const tick = () => new Promise((resolve) => setImmediate(resolve));

test('seven analyses run at most four at a time and count every end, answered or not', async () => {
  const list = records(7);
  const { out, call } = heldCalls();
  const progress = [];
  const merged = [];
  const run = runAnalysis({
    records: list, analyse: call, isShown: () => true,
    onMerged: (r) => merged.push(r.name), onProgress: (done, total) => progress.push(done + '/' + total),
  });
  await tick();
  assert.equal(out.length, ANALYSIS_WORKERS);
  out[0].resolve({ ok: true, data: { width: 0, height: 0, decoder_ok: 0 } });
  out[1].resolve({ ok: false, error: 'File not found', data: { width: 9 } });
  out[2].reject(new Error('bridge gone'));
  await tick();
  assert.equal(out.length, 7);
  for (const pending of out.slice(3)) pending.resolve({ ok: true, data: { width: 1 } });
  await run;
  assert.deepEqual(progress, ['1/7', '2/7', '3/7', '4/7', '5/7', '6/7', '7/7']);
  assert.deepEqual(merged, ['0.jpg', '3.jpg', '4.jpg', '5.jpg', '6.jpg']);
  assert.deepEqual([list[0].width, list[0].height, list[0].decoder_ok], [0, 0, 0]);
  assert.equal(list[1].width, null);
  assert.equal(list[2].width, null);
});

test('answers go to their own record after the list changed, and records no longer shown get none', async () => {
  const list = records(5);
  const [r1, r2, r3] = [list[1], list[2], list[3]];
  const { out, call } = heldCalls();
  const run = runAnalysis({ records: [r1, r2, r3], analyse: call, isShown: (r) => list.includes(r) });
  await tick();
  list.splice(0, 2);  // rows 0 and 1 deleted: r2 is row 0 now, r1 is gone
  out[0].resolve({ ok: true, data: { width: 11 } });
  out[1].resolve({ ok: true, data: { width: 22 } });
  out[2].resolve({ ok: true, data: { width: 33, __proto__: { hacked: 1 } } });
  await run;
  assert.equal(r1.width, null);
  assert.deepEqual(list.map((r) => r.width), [22, 33, null]);
  assert.equal({}.hacked, undefined);
  assert.equal(r3.hacked, undefined);
});

test('deletion asks highest row first, removes only what the host moved and names every failure with its reason', async () => {
  const list = records(5);
  const asked = [];
  const done = await runDeletion({
    list, rows: [1, 3],
    trash: async (r) => { asked.push(r.name); return { ok: true }; },
  });
  assert.deepEqual(done, { removed: 2, failures: [] });
  assert.deepEqual(asked, ['3.jpg', '1.jpg']);
  assert.deepEqual(list.map((r) => r.name), ['0.jpg', '2.jpg', '4.jpg']);

  const other = records(6);
  const refused = 'The folder is read-only, so the photo cannot be moved to the Recycle Bin: /p';
  const answers = {
    '5.jpg': { ok: false, error: refused }, '4.jpg': { ok: false }, '3.jpg': { ok: false, error: '' },
    '2.jpg': { ok: true }, '0.jpg': null,
  };
  const result = await runDeletion({
    list: other, rows: [0, 1, 2, 3, 4, 5],
    trash: async (r) => {
      if (r.name === '2.jpg') other.unshift({ name: 'new.jpg' });  // the list grew meanwhile
      if (r.name === '1.jpg') throw new Error('bridge gone');
      return answers[r.name];
    },
  });
  assert.equal(result.removed, 1);
  assert.deepEqual(result.failures.map((f) => [f.record.name, f.reason]), [
    ['5.jpg', refused], ['4.jpg', 'no reason given'], ['3.jpg', 'no reason given'], ['1.jpg', 'bridge gone'],
    ['0.jpg', 'no reason given'],
  ]);
  // Moved plus failed is every photo asked.
  assert.equal(result.removed + result.failures.length, 6);
  assert.deepEqual(other.map((r) => r.name), ['new.jpg', '0.jpg', '1.jpg', '3.jpg', '4.jpg', '5.jpg']);
});

test('scan hits add only files not shown yet, in answer order, once each', () => {
  const list = records(2);
  const hit = (path) => ({ filepath: path, name: path });
  assert.equal(mergeScanHits(list, [hit('/p/1'), hit('/q/a'), hit('/q/b'), hit('/q/a'), null]), 2);
  assert.deepEqual(list.map((r) => r.filepath), ['/p/0', '/p/1', '/q/a', '/q/b']);
  assert.equal(mergeScanHits(list, [hit('/p/0')]), 0);
  assert.equal(mergeScanHits(list, []), 0);
  assert.equal(mergeScanHits(list, null), 0);
  assert.equal(list.length, 4);
});
