// A card's overlay texts and the width its picture is fetched at.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { descriptionText, keywordsText, litStars, locationText } from '../card_text.js';
import { cardRung } from '../thumb_ladder.js';

const HOSTILE = '</script><img src=x onerror=alert(1)>';

test('overlay texts from a record, and from none', () => {
  const cases = [
    [{ poi: 'Louvre', city: 'Paris', country: 'France', keywords: ['a b', HOSTILE], description: HOSTILE, rating: 3 },
      'Louvre, Paris, France', '#a b #' + HOSTILE, HOSTILE, 3],
    [{ poi: '', city: 'Paris', country: '', keywords: [], rating: 9 }, 'Paris', '', '', 5],
    [{ city: null, country: 'Italy', keywords: 'not a list', description: 7, rating: -2 }, 'Italy', '', '', 0],
    [undefined, '', '', '', 0],
  ];
  for (const [record, location, keywords, description, stars] of cases) {
    assert.deepEqual([locationText(record), keywordsText(record), descriptionText(record), litStars(record)],
      [location, keywords, description, stars], JSON.stringify(record));
  }
});

test('a card fetches the rung of min(2 × its width, 1200)', () => {
  const cases = [[291, 600], [100, 300], [200, 300], [201, 600], [400, 600], [401, 1200], [700, 1200], [0, 300]];
  for (const [cardWidth, rung] of cases) assert.equal(cardRung(cardWidth), rung, String(cardWidth));
});
