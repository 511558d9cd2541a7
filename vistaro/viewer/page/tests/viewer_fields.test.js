// The panel's field values: keyword text both ways, the keyword list a save sends, which fields a
// record fills, the resolution and GPS lines and the POI suggestions.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  fieldValues, folderOf, gpsText, keywordsToSend, keywordText, matchingPOIs, poiPlace, readKeywordText,
  resolutionText,
} from '../viewer_fields.js';

test('the keyword text is built and read back', () => {
  assert.equal(keywordText(['beach', 'sunset']), '#beach #sunset');
  assert.equal(keywordText([]), '');
  assert.equal(keywordText(undefined), '');
  const cases = [
    ['#beach #sunset, evening', ['beach', 'sunset', 'evening']],
    ['  #a\t\t#b,,,#c  ', ['a', 'b', 'c']],
    ['##x#y', ['xy']],
    ['', []],
    [' , # ', []],
    ['東京 #café', ['東京', 'café']],
  ];
  for (const [text, keywords] of cases) assert.deepEqual(readKeywordText(text), keywords, JSON.stringify(text));
});

test('an unchanged keyword text sends the loaded list whole', () => {
  const loaded = ['New York', 'a,b', 'sea'];
  const cases = [
    ['#New York #a,b #sea', loaded, loaded, 'unchanged: the list as loaded'],
    ['#New York #a,b #sea #sun', loaded, ['New York', 'a,b', 'sea', 'sun'], 'added to: the loaded ones stay whole'],
    ['#beach #sunset, evening', null, ['beach', 'sunset', 'evening'], 'no loaded list'],
    ['', [], [], 'empty stays empty'],
    ['#x', [], ['x'], 'added to an empty list'],
  ];
  for (const [text, list, sent, why] of cases) assert.deepEqual(keywordsToSend(text, list), sent, why);
  const sent = keywordsToSend('#sea', ['sea']);
  sent.push('changed');
  assert.deepEqual(keywordsToSend('#sea', ['sea']), ['sea']);
});

test('in an edited keyword text the loaded keywords stay whole and only the new text is split', () => {
  const cases = [
    ['#New York #golden hour #beach', ['New York', 'golden hour'], ['New York', 'golden hour', 'beach'], 'one added'],
    ['#golden_hour #New York', ['New York', 'golden_hour'], ['golden_hour', 'New York'], 'moved, kept as stored'],
    ['#New York', ['New York', 'golden hour'], ['New York'], 'one removed'],
    ['#New Yorker #sea', ['New York', 'sea'], ['New', 'Yorker', 'sea'], 'an edited keyword is new text'],
    ['#New York beach, dunes #sea', ['New York'], ['New York', 'beach', 'dunes', 'sea'], 'new text after a loaded one'],
    ['#C# #C', ['C#', 'C'], ['C#', 'C'], 'a keyword holding "#"'],
    ['#sea #sea', ['sea'], ['sea', 'sea'], 'typed twice, sent twice'],
    ['##x#y', ['x'], ['xy'], 'no loaded keyword as shown'],
    ['beach #New York', ['New York'], ['beach', 'New York'], 'new text before the first "#"'],
    ['#golden hour', [], ['golden', 'hour'], 'nothing loaded: all new'],
    ['#Room #12 #sea', ['Room #12'], ['Room #12', 'sea'], 'a loaded keyword holding " #" stays whole'],
    ['#sea, #Room #12', ['sea', 'Room #12'], ['sea', 'Room #12'], 'also after a comma'],
    ['#Room #12 #Room', ['Room', 'Room #12'], ['Room #12', 'Room'], 'the longest loaded keyword that fits'],
    ['#Room #12', [], ['Room', '12'], 'typed, " #" starts a new keyword'],
  ];
  for (const [text, loaded, sent, why] of cases) assert.deepEqual(keywordsToSend(text, loaded), sent, why);
});

test('a record fills the fields it has and the user has not typed in', () => {
  const record = { poi: 'Tower', country: 'Austria', city: '', keywords: ['a b', 'c'], description: 'Lake' };
  assert.deepEqual(fieldValues(record), {
    fPOI: 'Tower', fCountry: 'Austria', fCity: '', fKeywords: '#a b #c', fDesc: 'Lake',
  });
  // State and sublocation are missing from the record: their fields keep what they hold.
  assert.deepEqual(fieldValues(record, new Set(['fPOI', 'fDesc', 'fKeywords'])), { fCountry: 'Austria', fCity: '' });
  assert.deepEqual(fieldValues({}), { fKeywords: '', fDesc: '' });
  assert.deepEqual(fieldValues({ state: null, description: null }), { fState: '', fKeywords: '', fDesc: '' });
});

test('resolution and GPS lines', () => {
  assert.equal(resolutionText(4000, 3000), '4000 x 3000 px');
  assert.equal(resolutionText(0, 3000), null);
  assert.equal(resolutionText(undefined, undefined), null);
  const gps = [
    [48.2, 16.37, '48.200000, 16.370000'],
    [-33.8688, 151.2093, '-33.868800, 151.209300'],
    [0, 16.37, null],
    [48.2, 0, null],
    ['abc', 16.37, null],
    ['', 16.37, null],
    [undefined, undefined, null],
  ];
  for (const [lat, lon, text] of gps) assert.equal(gpsText(lat, lon), text, `${lat}, ${lon}`);
});

test('suggestions: every custom POI whose name holds the text, in order', () => {
  const pois = [
    { name: 'Blue Lake', city: 'Graz', country: 'Austria' },
    { name: 'Lakeside Café', city: '', country: 'Italy' },
    { name: 'Old Mill', city: '', country: '' },
    { name: 'SILVER LAKE', city: 'Los Angeles', country: '' },
  ];
  assert.deepEqual(matchingPOIs(pois, ' lake ').map((p) => p.name), ['Blue Lake', 'Lakeside Café', 'SILVER LAKE']);
  assert.deepEqual(matchingPOIs(pois, 'mill').map((p) => p.name), ['Old Mill']);
  assert.deepEqual(matchingPOIs(pois, '   '), []);
  assert.deepEqual(matchingPOIs(pois, 'zzz'), []);
  assert.deepEqual(matchingPOIs([], 'lake'), []);
  assert.deepEqual(pois.map(poiPlace), ['Graz, Austria', 'Italy', '', 'Los Angeles']);
});

test('the folder of a path', () => {
  const cases = [['/photos/2024/a.jpg', '/photos/2024'], ['/a.jpg', '/'], ['a.jpg', ''], ["/it's\\x/b.jpg", "/it's\\x"]];
  for (const [path, folder] of cases) assert.equal(folderOf(path), folder, path);
});
