// The fetch queue with a fetch the test finishes by hand: never more than 12 at once, each slot
// given back once, priorities, cancelling, the band first and a reset that no old fetch outlives.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createFetchQueue, MAX_CONCURRENT } from '../fetch_queue.js';
import { createFakeFetch, flush } from './fake_fetch.js';

function setup() {
  const fake = createFakeFetch();
  const loaded = [];
  const failed = [];
  const queue = createFetchQueue({
    load: fake.load,
    onLoaded: (idx, width) => loaded.push([idx, width]),
    onFailed: (idx) => failed.push(idx),
  });
  return { fake, queue, loaded, failed };
}

test('never more than 12 run, whatever order they end in, and every slot comes back once', async () => {
  const { fake, queue, loaded, failed } = setup();
  for (let i = 0; i < 50; i++) queue.enqueue(i, 300, i % 3 === 0 ? 0 : 1);
  assert.equal(queue.active(), MAX_CONCURRENT);
  let round = 0;
  while (fake.open().length > 0) {
    const open = fake.open();
    // End them in a scrambled order: some succeed, some fail, some are cancelled.
    for (let k = 0; k < open.length; k += 2) {
      const call = open[(k * 7 + round) % open.length];
      if (call.settled) continue;
      if (call.key % 5 === 0) call.fail();
      else if (call.key % 7 === 0) queue.prioritize((idx) => idx !== call.key);
      else call.resolve();
    }
    round += 1;
    await flush();
    assert.ok(queue.active() <= MAX_CONCURRENT);
    assert.equal(queue.active(), fake.open().length);
  }
  assert.equal(fake.most(), MAX_CONCURRENT);
  assert.equal(queue.active(), 0);
  assert.equal(queue.pending.size, 0);
  assert.equal(loaded.length + failed.length + fake.calls.filter((c) => c.signal.aborted).length, 50);
  assert.deepEqual(failed.sort((a, b) => a - b), [0, 5, 10, 15, 20, 25, 30, 35, 40, 45]);
});

test('in-view jobs start first; a pending image is not queued twice', () => {
  const { fake, queue } = setup();
  for (let i = 0; i < 12; i++) queue.enqueue(i, 300, 1);
  queue.enqueue(20, 300, 1);
  queue.enqueue(21, 600, 0);
  queue.enqueue(22, 300);
  queue.enqueue(23, 300, 0);
  assert.equal(queue.enqueue(21, 1200, 0), false);
  assert.equal(queue.enqueue(3, 600, 0), false);
  assert.deepEqual(queue.jobs().map((j) => [j.imgIdx, j.width, j.priority]),
    [[21, 600, 0], [23, 300, 0], [20, 300, 1], [22, 300, 1]]);
  assert.equal(fake.calls.length, 12);
});

test('cancelling frees the slot at once; the late answer is neither a result nor a failure', async () => {
  for (const late of ['resolve', 'fail']) {
    const { fake, queue, loaded, failed } = setup();
    for (let i = 0; i < 13; i++) queue.enqueue(i, 300);
    const first = fake.calls[0];
    assert.equal(queue.prioritize((idx) => idx !== 0), 1);
    assert.equal(first.signal.aborted, true);
    assert.equal(queue.active(), 12);            // image 12 took the slot
    assert.equal(queue.isPending(0), false);
    assert.equal(fake.calls[12].key, 12);
    first[late]();
    await flush();
    assert.deepEqual([loaded, failed], [[], []], late);
    assert.equal(queue.active(), 12, late);
    // The image can be queued again and its new fetch counts.
    queue.enqueue(0, 600, 0);
    fake.calls[1].resolve();
    await flush();
    fake.calls.at(-1).resolve();
    await flush();
    assert.deepEqual(loaded, [[1, 300], [0, 600]], late);
  }
});

test('prioritizing keeps the band jobs at priority 0 in their order and drops the others', () => {
  const { queue } = setup();
  for (let i = 0; i < 12; i++) queue.enqueue(100 + i, 300);
  const order = [[1, 0], [2, 1], [3, 0], [4, 1], [5, 1], [6, 0], [7, 1, true], [8, 1, true]];
  for (const [idx, priority, walk] of order) queue.enqueue(idx, 300, priority, walk);
  assert.equal(queue.prioritize((idx) => idx >= 100 || [2, 5, 6, 8].includes(idx)), 0);
  assert.deepEqual(queue.jobs().map((j) => [j.imgIdx, j.priority]), [[6, 0], [2, 0], [5, 0], [8, 0]]);
  assert.deepEqual([queue.isPending(1), queue.isPending(7), queue.isPending(8), queue.walkWaiting()], [false, false, true, 1]);
  queue.dropWalk();
  assert.deepEqual(queue.jobs().map((j) => j.imgIdx), [6, 2, 5]);
  assert.deepEqual([queue.isPending(8), queue.walkWaiting()], [false, 0]);
});

test('cancel all and reset empty everything; a fetch of the old epoch never reports', async () => {
  for (const how of ['cancelAll', 'reset', 'pending.clear']) {
    const { fake, queue, loaded, failed } = setup();
    for (let i = 0; i < 20; i++) queue.enqueue(i, 300, 0, i % 2 === 0);
    assert.equal(queue.walkWaiting(), 4);
    if (how === 'pending.clear') queue.pending.clear();
    else queue[how]();
    assert.deepEqual([queue.active(), queue.waiting(), queue.pending.size, queue.walkWaiting()], [0, 0, 0, 0], how);
    assert.ok(fake.calls.every((c) => c.signal.aborted), how);
    for (const call of fake.calls) call.settled = false;  // answers that raced the abort
    fake.calls[0].resolve();
    fake.calls[1].fail();
    await flush();
    assert.deepEqual([loaded, failed, queue.active()], [[], [], 0], how);
  }
});

test('a fetch that throws at once counts as a failure and gives its slot back', async () => {
  const failed = [];
  const queue = createFetchQueue({
    load: () => { throw new Error('no network'); },
    onLoaded: () => assert.fail('no data'),
    onFailed: (idx) => failed.push(idx),
  });
  queue.enqueue(4, 300);
  await flush();
  assert.deepEqual([failed, queue.active(), queue.pending.size], [[4], 0, 0]);
});
