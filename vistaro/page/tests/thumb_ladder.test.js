// Asked widths and their rungs, and that the page's rungs are the loopback server's.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { askedWidth, cardRung, THUMB_LADDER_TOP, THUMB_RUNGS, thumbAddress, thumbRung } from '../thumb_ladder.js';

test('a card asks for twice its width up to 1200', () => {
  for (const [card, asked] of [[291, 582], [700, 1200], [600, 1200], [80, 160], [290.5, 581], [0, 1]]) {
    assert.equal(askedWidth(card), asked, String(card));
  }
});

test('the rung is the smallest of 300, 600 and 1200 at least three quarters of the ask', () => {
  const cases = [
    [1, 300], [160, 300], [400, 300], [401, 600], [582, 600], [800, 600], [801, 1200], [1200, 1200],
    [1600, 1200], [1601, 1601], [0, 0], [-5, -5],
  ];
  for (const [asked, rung] of cases) assert.equal(thumbRung(asked), rung, String(asked));
  assert.equal(cardRung(291), 600);
  assert.equal(cardRung(150), 300);
});

test('the page and the server share one ladder', () => {
  const header = readFileSync(new URL('../../server/thumb_ladder.hpp', import.meta.url), 'utf8');
  const rungs = header.match(/THUMB_RUNGS\[\]\s*=\s*\{([^}]*)\}/)[1].split(',').map((s) => Number(s.trim()));
  assert.deepEqual(rungs, THUMB_RUNGS);
  assert.equal(Number(header.match(/THUMB_LADDER_TOP\s*=\s*(\d+)/)[1]), THUMB_LADDER_TOP);
});

test('addresses build on the folder base', () => {
  assert.equal(thumbAddress('http://127.0.0.1:4000/tok/3', 12, 600), 'http://127.0.0.1:4000/tok/3/thumb/12?w=600');
});
