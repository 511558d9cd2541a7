// Watching an AI run: the outcomes poll_ai can give, the fallback when the server holds none,
// and giving up after 75 looks.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createFakeTimers } from '../../../page/tests/fake_timers.js';
import { AI_FIRST_POLL_MS, AI_MAX_POLLS, AI_POLL_MS, AI_TIMED_OUT, createAiWatch } from '../viewer_ai_watch.js';

const flush = async () => {
  for (let i = 0; i < 5; ++i) await new Promise((resolve) => setImmediate(resolve));
};

const BEFORE = { idx: 3, description: 'old', keywords: ['a'] };

// `outcomes` are the poll_ai replies in turn (the last one repeats); `infos` the get_info replies
// after the first one (which is BEFORE).
function setUp({ start = { started: true }, outcomes, infos = [BEFORE] }) {
  const timers = createFakeTimers();
  const world = { asked: [], result: null, error: null, timers };
  let infoTurn = 0;
  let pollTurn = 0;
  const api = {
    get(action) {
      world.asked.push(action);
      if (action === 'start_ai') return Promise.resolve(start);
      if (action === 'get_info') {
        const reply = infoTurn === 0 ? BEFORE : infos[Math.min(infoTurn - 1, infos.length - 1)];
        infoTurn += 1;
        return Promise.resolve(reply);
      }
      const reply = outcomes[Math.min(pollTurn, outcomes.length - 1)];
      pollTurn += 1;
      return Promise.resolve(reply);
    },
  };
  world.watch = createAiWatch({
    api,
    timers,
    done: (record) => { world.result = record; },
    failed: (text) => { world.error = text; },
  });
  return world;
}

async function run(w, ms) {
  await w.watch.start();
  await flush();
  for (let passed = 0; passed < ms; passed += 500) {
    w.timers.advance(500);
    await flush();
  }
}

test('a finished run ends the watch with its record', async () => {
  const record = { idx: 3, description: 'new', keywords: ['a', 'b'] };
  const w = setUp({ outcomes: [{ status: 'running' }, { status: 'running' }, record] });
  await run(w, AI_FIRST_POLL_MS + 2 * AI_POLL_MS);
  assert.deepEqual(w.result, record);
  assert.equal(w.error, null);
  assert.equal(w.watch.watching(), false);
  assert.deepEqual(w.asked, ['get_info', 'start_ai', 'poll_ai', 'poll_ai', 'poll_ai']);
});

test('an error outcome shows at once, even when it leaves the photo as it was', async () => {
  const w = setUp({ outcomes: [{ error: 'No AI API key configured.\n\nOpen Ortelo > Settings > AI tab to add your API key.' }] });
  await run(w, AI_FIRST_POLL_MS);
  assert.equal(w.error, 'No AI API key configured.\n\nOpen Ortelo > Settings > AI tab to add your API key.');
  assert.equal(w.result, null);
  assert.equal(w.watch.polls(), 1);
});

test('a start that fails ends the watch without a poll', async () => {
  const w = setUp({ start: { error: 'Invalid image index' }, outcomes: [{ status: 'running' }] });
  await run(w, AI_FIRST_POLL_MS * 2);
  assert.equal(w.error, 'Invalid image index');
  assert.ok(!w.asked.includes('poll_ai'));
});

test('without an outcome the record is compared with the one from before the run', async () => {
  const changed = { idx: 3, description: 'old', keywords: ['a', 'new'] };
  const w = setUp({ outcomes: [{ status: 'none' }], infos: [BEFORE, BEFORE, changed] });
  await run(w, AI_FIRST_POLL_MS + 2 * AI_POLL_MS);
  assert.deepEqual(w.result, changed);
  assert.equal(w.watch.polls(), 3);
});

test('the 76th look gives up', async () => {
  const w = setUp({ outcomes: [{ status: 'running' }] });
  await run(w, AI_FIRST_POLL_MS + AI_POLL_MS * (AI_MAX_POLLS - 1));
  assert.equal(w.error, null);
  assert.equal(w.watch.polls(), AI_MAX_POLLS);
  w.timers.advance(AI_POLL_MS);
  await flush();
  assert.equal(w.error, AI_TIMED_OUT);
  assert.equal(w.asked.filter((a) => a === 'poll_ai').length, AI_MAX_POLLS);
  w.timers.advance(AI_POLL_MS * 5);
  await flush();
  assert.equal(w.timers.pending(), 0);
});

test('a second start while watching changes nothing', async () => {
  const w = setUp({ outcomes: [{ status: 'running' }] });
  await w.watch.start();
  await w.watch.start();
  assert.equal(w.asked.filter((a) => a === 'start_ai').length, 1);
});
