// The viewer's requests: their addresses and bodies, and that they never reject.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createApi } from '../viewer_api.js';

const BASE = 'http://127.0.0.1:4000/TOKEN/3/api';

function reply(status, text) {
  return { status, json: async () => JSON.parse(text) };
}

function recorder(answer) {
  const asked = [];
  const fetchFn = async (address, init) => {
    asked.push({ address, init });
    return answer();
  };
  return { asked, fetchFn };
}

test('a GET names the current image and encodes every parameter', async () => {
  let idx = 7;
  const r = recorder(() => reply(200, '{"ok": true}'));
  const api = createApi({ base: BASE, currentIdx: () => idx, fetchFn: r.fetchFn });
  assert.deepEqual(await api.get('get_slide', { dir: 1 }), { ok: true });
  idx = 8;
  await api.get('set_rating', { rating: 3, note: 'a&b=c d/é' });
  assert.deepEqual(r.asked.map((a) => a.address), [
    `${BASE}/get_slide?idx=7&dir=1`,
    `${BASE}/set_rating?idx=8&rating=3&note=a%26b%3Dc%20d%2F%C3%A9`,
  ]);
});

test('a POST sends its body as JSON with the current index', async () => {
  const r = recorder(() => reply(400, '{"error": "invalid idx"}'));
  const api = createApi({ base: BASE, currentIdx: () => 5, fetchFn: r.fetchFn });
  const body = { poi: 'Lake', idx: 99 };
  assert.deepEqual(await api.post('save_fields', body), { error: 'invalid idx' });
  assert.equal(r.asked[0].address, `${BASE}/save_fields`);
  assert.equal(r.asked[0].init.method, 'POST');
  assert.equal(r.asked[0].init.headers['Content-Type'], 'application/json');
  assert.deepEqual(JSON.parse(r.asked[0].init.body), { poi: 'Lake', idx: 5 });
});

test('failures resolve with an error object', async () => {
  const cases = [
    ['a network failure', async () => { throw new TypeError('Load failed'); }, 'Load failed'],
    ['a fetch that throws at once', () => { throw new Error('bad address'); }, 'bad address'],
    ['a reply that is not JSON', async () => ({ status: 500, json: async () => JSON.parse('<html>') }), null],
    ['a JSON null', async () => reply(200, 'null'), 'Unexpected reply (HTTP 200)'],
    ['a JSON list', async () => reply(200, '[1]'), 'Unexpected reply (HTTP 200)'],
  ];
  for (const [why, fetchFn, text] of cases) {
    const api = createApi({ base: BASE, currentIdx: () => 0, fetchFn });
    for (const result of [await api.get('get_info'), await api.post('save_fields', {})]) {
      assert.equal(typeof result.error, 'string', why);
      assert.ok(result.error.length > 0, why);
      if (text !== null) assert.equal(result.error, text, why);
    }
  }
});
