// The Location Painter's rules: suggestion lists of the four place boxes, the location that the
// boxes and the POI field make, saved POIs, the offline-POI hint and the copy from a photo's
// record. No DOM access.

// How many suggestions a place box shows at most.
export const MAX_COMBO_ITEMS = 30;

// The place boxes by element id: which list of the autocomplete reply they draw from and, for the
// keyed lists, which box's text picks the key.
const COMBO_SOURCES = {
  locCountry: { list: 'countries' },
  locState: { map: 'states_by_country', keyBox: 'country' },
  locCity: { map: 'cities_by_country', keyBox: 'country' },
  locSublocation: { map: 'sublocations_by_city', keyBox: 'city' },
};

// The ids of the four place boxes, top to bottom, with the location key each fills.
export const PLACE_BOXES = [
  ['locCountry', 'country'],
  ['locState', 'state'],
  ['locCity', 'city'],
  ['locSublocation', 'sublocation'],
];

const text = (value) => (typeof value === 'string' ? value : '');
const lower = (value) => text(value).toLowerCase();
const own = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

// Returns the texts of list `list` (a reply's list), non-texts left out.
function textsOf(list) {
  return Array.isArray(list) ? list.filter((item) => typeof item === 'string') : [];
}

// Returns the list that `map` (name -> list) holds for exactly `key` when it has one; otherwise
// the lists of every name containing `key` (any case; every name for an empty key), merged
// without repeats and sorted by UTF-16 code units.
function keyedSuggestions(map, key) {
  if (!map || typeof map !== 'object') return [];
  const wanted = key.trim();
  if (wanted !== '' && own(map, wanted) && Array.isArray(map[wanted])) return textsOf(map[wanted]);
  const needle = wanted.toLowerCase();
  const merged = new Set();
  for (const name of Object.keys(map)) {
    if (!name.toLowerCase().includes(needle)) continue;
    for (const item of textsOf(map[name])) merged.add(item);
  }
  return [...merged].sort();
}

// Returns every suggestion of place box `fieldId` for the boxes' current texts `boxes`
// ({country, city}) from the autocomplete reply `locData`; none without a reply.
export function comboSuggestions(locData, fieldId, boxes) {
  const source = COMBO_SOURCES[fieldId];
  if (!locData || typeof locData !== 'object' || !source) return [];
  if (source.list) return textsOf(locData[source.list]);
  return keyedSuggestions(locData[source.map], text(boxes && boxes[source.keyBox]));
}

// Returns what a place box's list shows for the box text `typed`: the suggestions containing
// it (any case), the first 30; none when nothing is left or the one left is the text itself.
export function comboItems(suggestions, typed) {
  const needle = lower(typed).trim();
  const kept = needle === '' ? suggestions : suggestions.filter((item) => item.toLowerCase().includes(needle));
  if (kept.length === 0) return [];
  if (kept.length === 1 && kept[0].toLowerCase() === needle) return [];
  return kept.slice(0, MAX_COMBO_ITEMS);
}

// Returns the boxes that choosing a suggestion in box `fieldId` empties.
export function boxesEmptiedBy(fieldId) {
  if (fieldId === 'locCountry') return ['locState', 'locCity', 'locSublocation'];
  if (fieldId === 'locCity') return ['locSublocation'];
  return [];
}

// Returns a `location_data` record from a POI name and position and the place texts.
function locationRecord(name, lat, lon, places) {
  return {
    name,
    lat,
    lon,
    country: text(places.country),
    state: text(places.state),
    city: text(places.city),
    sublocation: text(places.sublocation),
  };
}

// Returns the location to paint from the texts of the boxes and the POI field (`fields`:
// country, state, city, sublocation, poi; each trimmed here) and the chosen POI `selected`
// ({name, lat, lon} or null): the chosen POI with its position when the POI text is exactly its
// name, else the typed POI name without a position; with no POI text, a place with Country, City
// or Sublocation (a State alone is no location); null otherwise.
export function manualLocation(fields, selected) {
  const places = {};
  for (const key of ['country', 'state', 'city', 'sublocation']) places[key] = text(fields[key]).trim();
  const poi = text(fields.poi).trim();
  if (poi !== '') {
    if (selected && selected.name === poi) return locationRecord(poi, selected.lat, selected.lon, places);
    return locationRecord(poi, null, null, places);
  }
  if (places.country !== '' || places.city !== '' || places.sublocation !== '') {
    return locationRecord('', null, null, places);
  }
  return null;
}

// Returns the saved POIs the list shows for `filter` (already trimmed and lower-cased): those
// whose name, country or city contains it; null when there are no saved POIs at all.
export function savedPoiItems(locData, filter) {
  const pois = locData && Array.isArray(locData.pois) ? locData.pois.filter((poi) => poi && typeof poi === 'object') : [];
  if (pois.length === 0) return null;
  if (!filter) return pois;
  return pois.filter((poi) => [poi.name, poi.country, poi.city].some((value) => lower(value).includes(filter)));
}

// Returns the second line of a saved POI's item: its city and country, those set, joined by ", ".
export function poiPlaceLine(poi) {
  return [text(poi.city), text(poi.country)].filter((part) => part !== '').join(', ');
}

// Returns the location to paint for the saved POI `poi`: its name and position, its place texts
// (empty where missing).
export function locationFromPoi(poi) {
  const position = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : null);
  return locationRecord(text(poi.name), position(poi.lat), position(poi.lon), poi);
}

// Returns whether a record's position is a real one: finite, in range and not 0/0 on either axis.
function hasPosition(lat, lon) {
  return typeof lat === 'number' && typeof lon === 'number' && Number.isFinite(lat) && Number.isFinite(lon) &&
    lat !== 0 && lon !== 0 && Math.abs(lat) <= 90 && Math.abs(lon) <= 180;
}

// Returns what a copy from the photo record `record` puts in the panel: `fields` (the four place
// texts and the POI text), `selected` (the photo's POI with its position, or null when it has no
// POI or no position) and `config` (the location to paint; set even when every text is empty).
export function locationFromRecord(record) {
  const fields = {
    country: text(record.country),
    state: text(record.state),
    city: text(record.city),
    sublocation: text(record.sublocation),
    poi: text(record.poi),
  };
  const positioned = hasPosition(record.gps_lat, record.gps_lon);
  const selected = fields.poi !== '' && positioned ? { name: fields.poi, lat: record.gps_lat, lon: record.gps_lon } : null;
  const config = locationRecord(fields.poi, positioned ? record.gps_lat : null, positioned ? record.gps_lon : null, fields);
  return { fields, selected, config };
}

// Returns what the POI field shows for its current text `typed` (untrimmed) and the offline POIs
// `predictions`: {ghost: the completion behind the text, info: the information line, selected:
// the prediction a Tab would take, or null}.
export function predictionHint(typed, predictions) {
  const list = Array.isArray(predictions) ? predictions.filter((p) => p && typeof p.name === 'string') : [];
  const current = text(typed);
  if (current === '' || list.length === 0) {
    return { ghost: '', info: list.length === 0 && current.length >= 2 ? 'No matches' : '', selected: null };
  }
  const prefix = current.toLowerCase();
  const match = list.find((p) => p.name.toLowerCase().startsWith(prefix));
  if (!match) {
    return {
      ghost: '',
      info: list.length + ' result' + (list.length > 1 ? 's' : '') + ' (no prefix match)',
      selected: null,
    };
  }
  const degrees = (value) => Number(value).toFixed(4);
  return {
    ghost: current + match.name.slice(current.length),
    info: match.name + ' (' + degrees(match.lat) + ', ' + degrees(match.lon) + ')',
    selected: { name: match.name, lat: match.lat, lon: match.lon },
  };
}
