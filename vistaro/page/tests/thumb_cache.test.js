// The bounded thumbnail cache: every URL that leaves is released once, the bound holds, the
// farthest entries go first and entries shown on cards stay.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createThumbCache } from '../thumb_cache.js';
import { createFakeUrls } from './fake_fetch.js';

const entry = (url, w = 300, bytes = 10) => ({ url, w, bytes });

test('URLs are released on replace, delete and clear, and not when the same URL is stored again', () => {
  const cases = [
    { name: 'replace', run: (c) => c.set(1, entry('b')), released: ['a'] },
    { name: 'same URL again', run: (c) => c.set(1, entry('a', 600)), released: [] },
    { name: 'delete', run: (c) => assert.equal(c.delete(1), true), released: ['a'] },
    { name: 'delete missing', run: (c) => assert.equal(c.delete(9), false), released: [] },
    { name: 'clear', run: (c) => { c.set(2, entry('c')); c.clear(); }, released: ['a', 'c'] },
  ];
  for (const { name, run, released } of cases) {
    const urls = createFakeUrls();
    let clears = 0;
    const cache = createThumbCache({ revokeObjectURL: urls.revokeObjectURL, onClear: () => { clears += 1; } });
    cache.set(1, entry('a'));
    run(cache);
    assert.deepEqual(urls.released, released, name);
    assert.equal(clears, name === 'clear' ? 1 : 0, name);
    const held = [...cache].reduce((sum, [, e]) => sum + e.bytes, 0);
    assert.equal(cache.bytes, held, name);
  }
});

test('over the bound the farthest entries go first, never a kept one, and the bound holds', () => {
  const limits = [
    { maxEntries: 16, maxBytes: 1e9 },
    { maxEntries: 1e6, maxBytes: 1600 },
  ];
  for (const limit of limits) {
    const urls = createFakeUrls();
    const cache = createThumbCache({ revokeObjectURL: urls.revokeObjectURL, ...limit });
    const kept = new Set([0, 1, 2, 95]);
    const distance = (idx) => Math.abs(idx - 40);
    cache.setView({ distance, kept: (idx) => kept.has(idx) });
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const stored = new Set();
    const owner = new Map();  // URL -> image index
    for (let i = 0; i < 400; i++) {
      const idx = Math.floor(random() * 100);
      const bytes = 50 + Math.floor(random() * 100);
      const replaced = cache.get(idx);
      const before = urls.released.length;
      const url = urls.createObjectURL();
      owner.set(url, idx);
      cache.set(idx, entry(url, 300, bytes));
      stored.add(idx);
      // Whatever this eviction released lies at least as far out as everything that stays.
      const evicted = urls.released.slice(before).filter((u) => !replaced || u !== replaced.url);
      if (evicted.length > 0) {
        const nearestEvicted = Math.min(...evicted.map((u) => distance(owner.get(u))));
        const farthestHeld = Math.max(...[...cache.keys()].filter((k) => !kept.has(k)).map(distance));
        assert.ok(nearestEvicted >= farthestHeld, `${nearestEvicted} < ${farthestHeld}`);
      }
      assert.ok(cache.size <= limit.maxEntries && cache.bytes <= limit.maxBytes, JSON.stringify(limit));
      for (const k of kept) assert.equal(cache.has(k), stored.has(k), 'kept ' + k);
    }
    // Every URL made is either held or released, never both, never released twice.
    const held = new Set([...cache].map(([, e]) => e.url));
    assert.equal(new Set(urls.released).size, urls.released.length);
    for (const url of urls.made) assert.notEqual(held.has(url), urls.released.includes(url), url);
  }
});

test('kept entries stay even when only they are left', () => {
  const urls = createFakeUrls();
  const cache = createThumbCache({ revokeObjectURL: urls.revokeObjectURL, maxEntries: 2 });
  cache.setView({ distance: () => 1, kept: () => true });
  for (let i = 0; i < 4; i++) cache.set(i, entry('u' + i));
  assert.equal(cache.size, 4);
  assert.deepEqual(urls.released, []);
});

test('the size estimate follows the entries and the walk plans below the eviction mark', () => {
  const cache = createThumbCache({ revokeObjectURL: () => {}, maxBytes: 100000, maxEntries: 80 });
  assert.ok(cache.estimateBytes(600) > cache.estimateBytes(300));
  cache.set(1, entry('a', 300, 9000));
  assert.equal(cache.estimateBytes(300), 9000);
  assert.equal(cache.estimateBytes(600), 36000);
  assert.deepEqual(cache.walkBudget(), { entries: 60, bytes: 75000 });
  assert.equal(cache.holds(1, 300), true);
  assert.equal(cache.holds(1, 600), false);
});
