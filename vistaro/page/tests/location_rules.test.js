// The Location Painter's rules: place suggestions, the location the fields make, saved POIs, the
// offline-POI hint and the copy from a photo.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  boxesEmptiedBy, comboItems, comboSuggestions, locationFromPoi, locationFromRecord, manualLocation,
  MAX_COMBO_ITEMS, poiPlaceLine, predictionHint, savedPoiItems,
} from '../location_rules.js';

const LOC_DATA = {
  pois: [
    { name: 'Home', lat: 52.1, lon: 4.3, country: 'Netherlands', state: 'Zuid-Holland', city: 'Delft', sublocation: '' },
    { name: '<img src=x onerror=alert(1)>', lat: 1, lon: 2, country: 'France', city: '' },
  ],
  countries: ['Austria', 'Australia', 'France'],
  states_by_country: {
    Austria: ['Tirol', 'Wien'],
    Australia: ['Victoria', 'Tasmania', 'Wien'],
    France: ['Bretagne', 'Zürich-like', 'Ärger', 'apple'],
  },
  cities_by_country: { Austria: ['Wien'], France: ['Paris', 'Lyon'] },
  sublocations_by_city: { Wien: ['Innere Stadt'], Paris: ['Le Marais', 'Montmartre'] },
};

test('place suggestions: the exact key list as it stands, else contained keys merged in code-unit order', () => {
  const cases = [
    ['locCountry', {}, ['Austria', 'Australia', 'France']],
    ['locState', { country: 'Australia' }, ['Victoria', 'Tasmania', 'Wien']],
    ['locState', { country: ' France ' }, ['Bretagne', 'Zürich-like', 'Ärger', 'apple']],
    ['locState', { country: 'AUSTR' }, ['Tasmania', 'Tirol', 'Victoria', 'Wien']],
    ['locState', { country: 'austria' }, ['Tirol', 'Wien']],
    ['locState', { country: '' }, ['Bretagne', 'Tasmania', 'Tirol', 'Victoria', 'Wien', 'Zürich-like', 'apple', 'Ärger']],
    ['locState', { country: 'Nowhere' }, []],
    ['locCity', { country: 'a' }, ['Lyon', 'Paris', 'Wien']],
    ['locSublocation', { city: 'Paris', country: 'Austria' }, ['Le Marais', 'Montmartre']],
    ['locSublocation', { city: 'i' }, ['Innere Stadt', 'Le Marais', 'Montmartre']],
    ['locCountry', null, ['Austria', 'Australia', 'France']],
    ['unknown', {}, []],
  ];
  for (const [field, boxes, want] of cases) {
    assert.deepEqual(comboSuggestions(LOC_DATA, field, boxes), want, field + ' ' + JSON.stringify(boxes));
  }
  assert.deepEqual(comboSuggestions(null, 'locCountry', {}), []);
  assert.deepEqual(comboSuggestions({ states_by_country: { __proto__: ['x'] } }, 'locState', { country: '' }), []);
  assert.deepEqual(comboSuggestions(JSON.parse('{"states_by_country": {"__proto__": ["x"]}}'), 'locState',
    { country: '__proto__' }), ['x']);
});

test('a box list keeps what contains its text; none left or only the text itself hides it; 30 at most', () => {
  const cases = [
    [['Paris', 'Lyon'], '', ['Paris', 'Lyon']],
    [['Paris', 'Lyon'], ' PA ', ['Paris']],
    [['Paris', 'Lyon'], 'paris', []],
    [['Paris', 'Parisot'], 'paris', ['Paris', 'Parisot']],
    [['Paris', 'Lyon'], 'x', []],
    [['Paris'], '', ['Paris']],
    [[], '', []],
  ];
  for (const [suggestions, typed, want] of cases) {
    assert.deepEqual(comboItems(suggestions, typed), want, JSON.stringify([suggestions, typed]));
  }
  const many = Array.from({ length: 45 }, (_, i) => 'Town ' + i);
  assert.deepEqual(comboItems(many, 'town'), many.slice(0, MAX_COMBO_ITEMS));
});

test('choosing a country empties state, city and sublocation; a city empties sublocation', () => {
  assert.deepEqual(boxesEmptiedBy('locCountry'), ['locState', 'locCity', 'locSublocation']);
  assert.deepEqual(boxesEmptiedBy('locCity'), ['locSublocation']);
  assert.deepEqual(boxesEmptiedBy('locState'), []);
  assert.deepEqual(boxesEmptiedBy('locSublocation'), []);
});

test('the location the fields make', () => {
  const eiffel = { name: 'Eiffel Tower', lat: 48.8584, lon: 2.2945 };
  const place = (name, lat, lon, country = '', state = '', city = '', sublocation = '') =>
    ({ name, lat, lon, country, state, city, sublocation });
  const cases = [
    [{}, null, null],
    [{ state: 'Bavaria' }, null, null],
    [{ state: ' Bavaria ', poi: '   ' }, null, null],
    [{ country: ' France ' }, null, place('', null, null, 'France')],
    [{ city: 'Paris', state: 'IdF' }, null, place('', null, null, '', 'IdF', 'Paris')],
    [{ sublocation: 'Marais' }, null, place('', null, null, '', '', '', 'Marais')],
    [{ poi: 'E' }, null, place('E', null, null)],
    [{ poi: 'Eif' }, eiffel, place('Eif', null, null)],
    [{ poi: ' Eiffel Tower ', city: 'Paris' }, eiffel, place('Eiffel Tower', 48.8584, 2.2945, '', '', 'Paris')],
    [{ poi: 'eiffel tower' }, eiffel, place('eiffel tower', null, null)],
    [{ poi: 'Eiffel Towers' }, eiffel, place('Eiffel Towers', null, null)],
  ];
  for (const [fields, selected, want] of cases) {
    assert.deepEqual(manualLocation(fields, selected), want, JSON.stringify([fields, selected]));
  }
});

test('saved POIs: none at all says so; a filter keeps name, country or city matches', () => {
  assert.equal(savedPoiItems(null, ''), null);
  assert.equal(savedPoiItems({ pois: [] }, 'x'), null);
  assert.equal(savedPoiItems({}, ''), null);
  const names = (filter) => savedPoiItems(LOC_DATA, filter).map((poi) => poi.name);
  assert.deepEqual(names(''), ['Home', LOC_DATA.pois[1].name]);
  assert.deepEqual(names('delft'), ['Home']);
  assert.deepEqual(names('france'), [LOC_DATA.pois[1].name]);
  assert.deepEqual(names('<img'), [LOC_DATA.pois[1].name]);
  assert.deepEqual(names('zuid'), []);
  assert.equal(poiPlaceLine(LOC_DATA.pois[0]), 'Delft, Netherlands');
  assert.equal(poiPlaceLine(LOC_DATA.pois[1]), 'France');
  assert.equal(poiPlaceLine({}), '');
  assert.deepEqual(locationFromPoi(LOC_DATA.pois[1]),
    { name: LOC_DATA.pois[1].name, lat: 1, lon: 2, country: 'France', state: '', city: '', sublocation: '' });
});

test('the POI hint: ghost completion, information line and the prediction a Tab takes', () => {
  const predictions = [
    { name: 'Eiffel Tower', lat: 48.85837, lon: 2.294481 },
    { name: 'Eglise Saint-Eustache', lat: 48.8634, lon: 2.345 },
  ];
  const cases = [
    ['', predictions, { ghost: '', info: '', selected: null }],
    ['Ei', [], { ghost: '', info: 'No matches', selected: null }],
    ['E', [], { ghost: '', info: '', selected: null }],
    ['eif', predictions,
      { ghost: 'eiffel Tower', info: 'Eiffel Tower (48.8584, 2.2945)', selected: predictions[0] }],
    ['Eg', predictions,
      { ghost: 'Eglise Saint-Eustache', info: 'Eglise Saint-Eustache (48.8634, 2.3450)', selected: predictions[1] }],
    ['Tower', predictions, { ghost: '', info: '2 results (no prefix match)', selected: null }],
    ['Tower', predictions.slice(0, 1), { ghost: '', info: '1 result (no prefix match)', selected: null }],
  ];
  for (const [typed, list, want] of cases) {
    assert.deepEqual(predictionHint(typed, list), want, typed);
  }
});

test('a copy from a photo takes its place texts and its POI, with the position only where it has one', () => {
  const record = {
    country: 'France', state: 'IdF', city: 'Paris', sublocation: '7e', poi: 'Eiffel Tower', gps_lat: 48.8, gps_lon: 2.3,
  };
  assert.deepEqual(locationFromRecord(record), {
    fields: { country: 'France', state: 'IdF', city: 'Paris', sublocation: '7e', poi: 'Eiffel Tower' },
    selected: { name: 'Eiffel Tower', lat: 48.8, lon: 2.3 },
    config: { name: 'Eiffel Tower', lat: 48.8, lon: 2.3, country: 'France', state: 'IdF', city: 'Paris', sublocation: '7e' },
  });
  const cases = [
    [{ ...record, gps_lat: 0 }, null, null],
    [{ ...record, gps_lon: 0 }, null, null],
    [{ ...record, gps_lat: Number.NaN }, null, null],
    [{ ...record, gps_lat: 91 }, null, null],
    [{ ...record, poi: '' }, null, 48.8],
  ];
  for (const [input, selected, lat] of cases) {
    const out = locationFromRecord(input);
    assert.deepEqual(out.selected, selected, JSON.stringify(input));
    assert.equal(out.config.lat, lat, JSON.stringify(input));
  }
  assert.deepEqual(locationFromRecord({ idx: 3 }).config,
    { name: '', lat: null, lon: null, country: '', state: '', city: '', sublocation: '' });
});
