// Private photos: the mark-or-unmark rule, its texts, and the lock's password flow.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  applyPersonalTag, createPrivateLock, lockTooltip, NO_PASSWORD_TOAST, personalProgressText, personalTagRequest,
  WRONG_PASSWORD_TOAST,
} from '../private_photos.js';
import { createState } from '../state.js';
import { createFakeTimers } from './fake_timers.js';

test('marks unless every selected photo has a record marked private', () => {
  const metadata = { 1: { personal: 1 }, 2: { personal: true }, 3: { personal: 0 } };
  const cases = [
    [[1, 2], false],
    [[1, 2, 3], true],
    [[1, 4], true],    // photo 4 has no record yet
    [[3], true],
    [[2], false],
  ];
  for (const [indices, mark] of cases) {
    assert.deepEqual(personalTagRequest(indices, metadata), { indices, mark }, JSON.stringify(indices));
  }
});

test('texts', () => {
  assert.equal(personalProgressText(true, 3), 'Marking 3 images as private...');
  assert.equal(personalProgressText(false, 1), 'Unmarking 1 image as private...');
  assert.equal(lockTooltip(true), 'Personal images unlocked — click to lock');
  assert.equal(lockTooltip(false), 'Personal images locked — click to unlock');
});

test('Apply of the Personal Tag sends the rule\'s request and logs per-photo errors', async () => {
  const S = createState();
  S.metadata = { 1: { personal: 1 }, 2: { personal: 1 } };
  const seen = [];
  const tools = { run: async ({ text, call, onAnswer, failLabel }) => { seen.push(text, failLabel); onAnswer(await call()); } };
  const host = { toggle_personal: (indices, mark) => { seen.push([indices, mark]); return Promise.resolve({ updated: 1, errors: ['e'] }); } };
  const log = { warn: (...a) => seen.push(a) };
  await applyPersonalTag(S, [2, 1], tools, () => host, log);
  assert.deepEqual(seen, ['Unmarking 2 images as private...', 'toggle_personal failed:', [[2, 1], false],
    ['Personal tag errors:', ['e']]]);
});

// A lock over a host that answers `answer` to the password (the probe answers "wrong").
function lockSetup(answer) {
  const S = createState();
  const timers = createFakeTimers();
  const seen = { calls: [], ui: [], filters: 0, field: '', log: [] };
  const host = {
    check_private_password(text) {
      seen.calls.push(text);
      if (seen.calls.length === 1) return Promise.resolve({ ok: false, reason: 'wrong' });
      return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
    },
  };
  const ui = {
    updateToggle: () => seen.ui.push('toggle ' + S.showPersonal),
    showDialog: () => seen.ui.push('show'),
    hideDialog: () => seen.ui.push('hide'),
    takePassword() { const text = seen.field; seen.field = ''; return text; },
    focusField: () => seen.ui.push('focus'),
    toast: (text) => seen.ui.push('toast ' + text),
  };
  const lock = createPrivateLock({
    S, host: () => host, ui, applyFilters: () => { seen.filters += 1; }, timers,
    log: { error: (...a) => seen.log.push(a) },
  });
  return { S, timers, seen, lock };
}

test('unlocking probes, asks, sends the typed text once and answers with the right toast', async () => {
  const cases = [
    ['right', { ok: true }, true, []],
    ['no password set', { ok: false, reason: 'no_password' }, false, ['toast ' + NO_PASSWORD_TOAST]],
    ['wrong', { ok: false, reason: 'wrong' }, false, ['toast ' + WRONG_PASSWORD_TOAST]],
    ['odd answer', null, false, ['toast ' + WRONG_PASSWORD_TOAST]],
    ['failed call', new Error('bridge'), false, []],
  ];
  for (const [name, answer, unlocked, after] of cases) {
    const { S, timers, seen, lock } = lockSetup(answer);
    seen.field = 'left over';
    await lock.toggle();
    assert.deepEqual(seen.ui, ['show'], name);
    assert.equal(seen.field, '', name + ': the field is emptied');
    timers.advance(99);
    assert.deepEqual(seen.ui, ['show'], name);
    timers.advance(1);
    assert.deepEqual(seen.ui, ['show', 'focus'], name);
    seen.field = 'p@ss <b>';
    await lock.confirm();
    assert.equal(seen.calls.length, 2, name);
    assert.equal(seen.calls[1], 'p@ss <b>', name);
    assert.equal(seen.field, '', name + ': the typed text is not kept in the field');
    assert.equal(S.showPersonal, unlocked, name);
    const expected = ['show', 'focus', 'hide', ...(unlocked ? ['toggle true'] : []), ...after];
    assert.deepEqual(seen.ui, expected, name);
    assert.equal(seen.filters, unlocked ? 1 : 0, name);
    assert.equal(seen.log.length, answer instanceof Error ? 1 : 0, name);
    assert.equal(JSON.stringify(seen.log).includes('p@ss'), false, name);
  }
});

test('locking needs no password and re-filters at once; Cancel keeps it locked', async () => {
  const { S, seen, lock } = lockSetup({ ok: true });
  S.showPersonal = true;
  await lock.toggle();
  assert.equal(S.showPersonal, false);
  assert.deepEqual(seen.calls, []);
  assert.equal(seen.filters, 1);
  await lock.toggle();
  seen.field = 'secret';
  lock.cancel();
  assert.equal(seen.field, '');
  assert.equal(S.showPersonal, false);
  assert.deepEqual(seen.calls, ['probe']);
});

test('a failed probe leaves the dialog closed', async () => {
  const S = createState();
  const seen = [];
  const lock = createPrivateLock({
    S, host: () => ({ check_private_password: () => Promise.reject(new Error('x')) }),
    ui: { showDialog: () => seen.push('show'), takePassword: () => '' }, applyFilters: () => {},
    timers: createFakeTimers(), log: { error: () => {} },
  });
  await lock.toggle();
  assert.deepEqual(seen, []);
});
