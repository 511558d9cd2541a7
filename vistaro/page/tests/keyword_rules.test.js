// The Keyword Painter's rules: suggestions, the keywords sent and the copy from a photo.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { keywordSuggestions, keywordsFromRecord, MAX_KEYWORD_SUGGESTIONS, selectedKeywords } from '../keyword_rules.js';

const ALL = ['Beach', 'beachwear', 'Sea', 'Seaside', 'Berlin', 'München', '<b>bold</b>'];
const slots = (...texts) => [...texts, '', '', '', '', '', ''].slice(0, 6);

test('suggestions: contained in any case, in the list order and spelling, none already in a slot', () => {
  const cases = [
    [slots('bea'), 0, ['Beach', 'beachwear']],
    [slots('BEACH'), 0, ['beachwear']],
    [slots('Beachwear'), 0, []],
    [slots('beach', 'sea'), 1, ['Seaside']],
    [slots('', ' se '), 1, ['Sea', 'Seaside']],
    [slots('  '), 0, []],
    [slots('münch'), 0, ['München']],
    [slots('<b'), 0, ['<b>bold</b>']],
    [slots('e', 'Sea', 'berlin'), 0, ['Beach', 'beachwear', 'Seaside', 'München']],
  ];
  for (const [texts, slot, want] of cases) {
    assert.deepEqual(keywordSuggestions(ALL, texts, slot), want, JSON.stringify([texts, slot]));
  }
  const many = Array.from({ length: 25 }, (_, i) => 'tag' + i);
  assert.deepEqual(keywordSuggestions(many, slots('tag'), 0), many.slice(0, MAX_KEYWORD_SUGGESTIONS));
  assert.deepEqual(keywordSuggestions(null, slots('tag'), 0), []);
});

test('the keywords sent: trimmed filled slots in order, repeats kept', () => {
  const cases = [
    [slots(), []],
    [slots(' ', '\t'), []],
    [slots(' beach ', '', 'Sea', 'beach'), ['beach', 'Sea', 'beach']],
  ];
  for (const [texts, want] of cases) assert.deepEqual(selectedKeywords(texts), want, JSON.stringify(texts));
});

test('a copy from a photo fills the first six keywords and empties the rest', () => {
  const cases = [
    [{ keywords: ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'] }, ['a', 'b', 'c', 'd', 'e', 'f']],
    [{ keywords: ['a', 'b'] }, ['a', 'b', '', '', '', '']],
    [{}, ['', '', '', '', '', '']],
  ];
  for (const [record, want] of cases) assert.deepEqual(keywordsFromRecord(record), want, JSON.stringify(record));
});
