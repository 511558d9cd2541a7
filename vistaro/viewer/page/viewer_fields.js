// The viewer panel's field values without the page: the keyword text both ways, the keyword list
// a save sends, which fields a record fills, the texts of the resolution and GPS lines and the
// custom POIs that match what is typed.

// The five location fields: the record's key and the input's id.
export const LOCATION_FIELDS = Object.freeze([
  ['poi', 'fPOI'],
  ['country', 'fCountry'],
  ['state', 'fState'],
  ['city', 'fCity'],
  ['sublocation', 'fSublocation'],
]);

// Returns the keyword text of a list: each keyword with "#" in front, joined by single spaces.
export function keywordText(keywords) {
  return Array.isArray(keywords) ? keywords.map((keyword) => `#${keyword}`).join(' ') : '';
}

// Returns the keywords of a keyword text: every "#" removed, split at runs of spaces, tabs and
// commas, empty parts dropped.
export function readKeywordText(text) {
  return String(text).replace(/#/g, '').split(/[ \t,]+/).filter((part) => part !== '');
}

// Returns whether a character separates keywords in the keyword text.
const isSeparator = (character) => character === undefined || /[ \t,\n\r]/.test(character);

// Returns the keywords a save sends for the field's `text`, the record's list `loaded` being what
// the text was built from: each loaded keyword still in the text as it was shown ("#" at the
// start or after a separator, then the keyword, then a separator or the end) stays whole, even
// with a space, a comma or a " #" in it, and exactly as the photo holds it (the longest one where
// several fit); only the text around them, new or edited, is read keyword by keyword
// (readKeywordText).
export function keywordsToSend(text, loaded) {
  const known = Array.isArray(loaded) ? loaded.map(String).filter((keyword) => keyword !== '') : [];
  if (text === keywordText(known)) return [...known];
  const longestFirst = [...new Set(known)].sort((a, b) => b.length - a.length);
  const source = String(text);
  const sent = [];
  let typed = '';
  let at = 0;
  while (at < source.length) {
    if (source[at] === '#' && isSeparator(source[at - 1])) {
      const rest = source.slice(at + 1);
      const whole = longestFirst.find((keyword) => rest.startsWith(keyword) && isSeparator(rest[keyword.length]));
      if (whole !== undefined) {
        sent.push(...readKeywordText(typed), whole);
        typed = '';
        at += 1 + whole.length;
        continue;
      }
    }
    typed += source[at];
    at += 1;
  }
  sent.push(...readKeywordText(typed));
  return sent;
}

// Returns the field values a record gives: {inputId: text} for the location fields the record
// has as keys, the keyword text and the description always. Fields in `skip` (a Set of input ids,
// the ones the user has typed in) are left out.
export function fieldValues(record, skip = new Set()) {
  const values = {};
  for (const [key, id] of LOCATION_FIELDS) {
    if (Object.prototype.hasOwnProperty.call(record, key) && !skip.has(id)) {
      values[id] = record[key] ? String(record[key]) : '';
    }
  }
  if (!skip.has('fKeywords')) values.fKeywords = keywordText(record.keywords);
  if (!skip.has('fDesc')) values.fDesc = record.description ? String(record.description) : '';
  return values;
}

// Returns the resolution line of a width and a height, or null when either is missing or 0.
export function resolutionText(w, h) {
  const width = Number(w);
  const height = Number(h);
  if (!width || !height || !Number.isFinite(width) || !Number.isFinite(height)) return null;
  return `${width} x ${height} px`;
}

// Returns the GPS line of a position with 6 decimals, or null when either value is 0 or no number.
export function gpsText(lat, lon) {
  const a = Number(lat);
  const b = Number(lon);
  if (!Number.isFinite(a) || !Number.isFinite(b) || a === 0 || b === 0 || lat === '' || lon === '') return null;
  return `${a.toFixed(6)}, ${b.toFixed(6)}`;
}

// Returns the custom POIs whose name holds `typed` (trimmed, any case), in the list's order;
// none for an empty text.
export function matchingPOIs(pois, typed) {
  const needle = String(typed).trim().toLowerCase();
  if (needle === '' || !Array.isArray(pois)) return [];
  return pois.filter((poi) => poi && String(poi.name || '').toLowerCase().includes(needle));
}

// Returns the place shown beside a suggested POI: its city and country, those not empty, joined
// by ", " ("" when both are).
export function poiPlace(poi) {
  return [poi.city, poi.country].filter((part) => part).join(', ');
}

// Returns whether a record's description or keywords differ from those of `before` (the record
// taken when an AI run was asked for).
export function describedDifferently(record, before) {
  const description = (r) => (r && typeof r.description === 'string' ? r.description : '');
  const keywords = (r) => (r && Array.isArray(r.keywords) ? r.keywords.join(',') : '');
  return description(record) !== description(before) || keywords(record) !== keywords(before);
}

// Returns the folder of a path: everything before its last separator ("/" for a file at the
// root, "" for a bare name).
export function folderOf(path) {
  const text = String(path);
  const cut = Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\'));
  if (cut < 0) return '';
  return cut === 0 ? text.slice(0, 1) : text.slice(0, cut);
}
