// The view of the open folder: filters, sorts and groups over the pushed records.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { applyMetadataBatch } from '../metadata_push.js';
import { createState } from '../state.js';
import {
  applyView, clickedRating, computeView, NO_FILTERS, ratingStarLit, viewCountText,
} from '../view_filter.js';

const collator = new Intl.Collator();

// A folder of `count` images with the given records (by index).
function folder(count, records) {
  const S = createState();
  S.images = Array.from({ length: count }, (_, idx) => ({ idx, aspect: 1.333 }));
  S.totalImages = count;
  applyMetadataBatch(S, Object.entries(records).map(([idx, r]) => ({ idx: Number(idx), ...r })), -1);
  return S;
}

const view = (S, settings = {}) => computeView(S, { ...NO_FILTERS, ...settings }, collator);

test('the filters keep what their terms match; missing records pass only when no term needs them', () => {
  const S = folder(8, {
    0: { rating: 3, city: 'Paris', country: 'France', poi: 'Louvre', keywords: ['Catalonia', 'Sunsets'] },
    1: { rating: 4, city: 'Lyon', country: 'France', keywords: ['Catalonia'] },
    2: { rating: 5, city: 'Rome', country: 'Italy', poi: '', keywords: [] },
    3: { rating: 3, personal: true, city: 'Paris', country: 'France' },
    4: { rating: 3, _deleted: true, city: 'Paris', country: 'France', keywords: ['cat'] },
    5: { rating: 0, city: 7, country: null, keywords: [42, 'Sunset cat'] },
    // 6 and 7 have no record yet.
  });
  const cases = [
    [{}, {}, [0, 1, 2, 5, 6, 7]],
    [{ minRating: 3 }, {}, [0]],
    [{ minRating: 3, ratingModeGte: true }, {}, [0, 1, 2]],
    [{ showPersonal: true }, {}, [0, 1, 2, 3, 5, 6, 7]],
    [{ showPersonal: true, minRating: 3 }, {}, [0, 3]],
    [{}, { location: '  PARIS france ' }, [0]],
    [{}, { location: 'france louvre' }, [0]],
    [{}, { location: 'ital' }, [2]],
    [{}, { keywords: 'cat, sunset' }, [0, 5]],
    [{}, { keywords: 'CAT,, ' }, [0, 1, 5]],
    [{}, { keywords: ' , ' }, [0, 1, 2, 5, 6, 7]],
    [{}, { keywords: 'catalonia,sunset', location: 'lyon' }, []],
  ];
  for (const [state, settings, expected] of cases) {
    const s = { ...S, showPersonal: false, minRating: 0, ratingModeGte: false, ...state };
    const out = view(s, settings);
    assert.deepEqual(out.viewIndices, expected, JSON.stringify([state, settings]));
    assert.equal(out.shown, expected.length);
  }
});

test('the sorts are stable, locale-aware and put missing values where their order says', () => {
  const S = folder(6, {
    0: { date: '2024:07:15 10:00:00', country: 'France', city: 'Paris', folder: 'b', rating: 2, name: 'IMG_10.jpg' },
    1: { date: '', country: 'Austria', city: 'Wien', folder: 'Alpha', rating: 5, name: 'img_2.jpg' },
    2: { date: '2023:01:01 00:00:00', country: 'France', city: 'Lyon', folder: 'alps', rating: 2, name: 'Éclair.jpg' },
    3: { date: '2024:07:15 10:00:00', country: 'Ägypten', city: 'Kairo', folder: 'c', rating: 0, name: 'zebra.jpg' },
    4: { date: '2025:12:31 23:59:59', country: '', city: '', folder: '', rating: 5, name: 'apple.jpg' },
    // 5 has no record.
  });
  const cases = [
    ['none', [0, 1, 2, 3, 4, 5]],
    ['date_desc', [4, 0, 3, 2, 1, 5]],
    ['date_asc', [1, 5, 2, 0, 3, 4]],
    ['location', [4, 5, 3, 1, 2, 0]],
    ['folder', [4, 5, 1, 2, 0, 3]],
    ['rating', [1, 4, 0, 2, 3, 5]],
    ['name', [5, 4, 2, 0, 1, 3]],
  ];
  for (const [sort, expected] of cases) {
    assert.deepEqual(view(S, { sort }).viewIndices, expected, sort);
  }
});

test('groups come in code-unit order of their labels; keyword groups repeat an image, the count does not', () => {
  const S = folder(5, {
    0: { date: '2024:07:15 10:00:00', country: 'France', poi: 'Louvre', folder: 'trip', keywords: ['sea', 'Sun'] },
    1: { date: '', country: '', poi: '', folder: '', keywords: [] },
    2: { date: '1999:01:01 00:00:00', country: 'austria', keywords: ['sea', 'sea'] },
    3: { date: '2024:01:01 00:00:00', country: 'France', keywords: ['Sun'] },
    // 4 has no record.
  });
  const labelsAndIndices = (group) => view(S, { group }).groups.map((g) => [g.label, g.indices]);
  assert.deepEqual(labelsAndIndices('year'), [['1999', [2]], ['2024', [0, 3]], ['????', [1, 4]]]);
  assert.deepEqual(labelsAndIndices('country'), [['France', [0, 3]], ['Unknown', [1, 4]], ['austria', [2]]]);
  assert.deepEqual(labelsAndIndices('poi'), [['Louvre', [0]], ['No POI', [1, 2, 3, 4]]]);
  assert.deepEqual(labelsAndIndices('folder'), [['Unknown', [1, 2, 3, 4]], ['trip', [0]]]);
  assert.deepEqual(labelsAndIndices('keyword'), [['No keywords', [1, 4]], ['Sun', [0, 3]], ['sea', [0, 2]]]);
  const byKeyword = view(S, { group: 'keyword' });
  assert.deepEqual(byKeyword.viewIndices, [1, 4, 0, 3, 0, 2]);
  assert.equal(byKeyword.shown, 5);
  // Grouped and sorted: the groups keep the sorted order inside.
  assert.deepEqual(view(S, { group: 'country', sort: 'date_asc' }).groups[0].indices, [3, 0]);
  // Nothing kept: no groups at all when grouping, one empty group otherwise.
  const none = { ...S, minRating: 5 };
  assert.deepEqual(computeView(none, { ...NO_FILTERS, group: 'year' }, collator).groups, []);
  assert.deepEqual(computeView(none, NO_FILTERS, collator).groups, [{ label: '', indices: [] }]);
});

test('the rating stars, the star click and the count text', () => {
  const lit = (min, atLeast) => [1, 2, 3, 4, 5].filter((v) => ratingStarLit(v, min, atLeast));
  assert.deepEqual(lit(3, false), [1, 2, 3]);
  assert.deepEqual(lit(3, true), [3, 4, 5]);
  assert.deepEqual(lit(0, false), []);
  assert.deepEqual(lit(0, true), []);
  assert.equal(clickedRating(3, 3), 0);
  assert.equal(clickedRating(3, 4), 4);
  assert.equal(clickedRating(0, 1), 1);
  assert.equal(viewCountText(1234, 5678), (1234).toLocaleString() + ' / ' + (5678).toLocaleString() + ' images');
});

test('applyView sets the page state and recycled images never come back', () => {
  const S = folder(3, { 1: { _deleted: true } });
  assert.equal(applyView(S, { ...NO_FILTERS, sort: 'rating' }, collator), 2);
  assert.deepEqual(S.viewIndices, [0, 2]);
  assert.deepEqual(S.groups, [{ label: '', indices: [0, 2] }]);
});
