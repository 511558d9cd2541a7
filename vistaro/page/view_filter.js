// The current view of the open folder: the images the filters keep, sorted and grouped, from the
// pushed records and the filter settings. No DOM access.

import { formatCount } from './format.js';
import { isDeleted } from './photo_trash.js';

// The settings with no filter, no sort and no grouping.
export const NO_FILTERS = Object.freeze({ location: '', keywords: '', group: 'none', sort: 'none' });

// Returns `value` when it is text, else the empty text.
const text = (value) => (typeof value === 'string' ? value : '');

// Returns a record's rating as a number (0 when unset).
export function ratingOf(record) {
  const rating = record ? Number(record.rating) : 0;
  return Number.isFinite(rating) ? rating : 0;
}

// Returns a record's keywords as a list (empty when it has none).
const keywordsOf = (record) => (record && Array.isArray(record.keywords) ? record.keywords : []);

// Returns the filter terms of the settings: the location text lower-cased and trimmed, the
// keyword terms (split at commas, trimmed, lower-cased, empty ones dropped), the sort and group keys.
export function filterTerms(settings) {
  const location = text(settings.location).toLowerCase().trim();
  const keywords = text(settings.keywords).split(',').map((term) => term.trim().toLowerCase()).filter(Boolean);
  return { location, keywords, sort: settings.sort || 'none', group: settings.group || 'none' };
}

// Returns whether the star with `value` is lit in the rating filter: in at-least mode from the
// minimum up (none when off), in exact mode up to it.
export function ratingStarLit(value, minRating, atLeast) {
  return atLeast ? minRating > 0 && value >= minRating : value <= minRating;
}

// Returns the rating after a click on star `value` (the filter's or a card's): 0 when it was
// that value, else the value.
export function clickedRating(current, value) {
  return current === value ? 0 : value;
}

// Returns whether image `idx` with `record` (possibly missing) stays in the view.
function kept(idx, record, state, terms) {
  if (isDeleted(state, idx)) return false;
  if (!state.showPersonal && record && record.personal) return false;
  if (state.minRating > 0) {
    if (!record) return false;
    const rating = ratingOf(record);
    if (state.ratingModeGte ? rating < state.minRating : rating !== state.minRating) return false;
  }
  if (terms.location !== '') {
    if (!record) return false;
    const place = (text(record.city) + ' ' + text(record.country) + ' ' + text(record.poi)).toLowerCase();
    if (!place.includes(terms.location)) return false;
  }
  if (terms.keywords.length > 0) {
    const keywords = keywordsOf(record).map((keyword) => text(keyword).toLowerCase());
    if (keywords.length === 0) return false;
    for (const term of terms.keywords) {
      if (!keywords.some((keyword) => keyword.includes(term))) return false;
    }
  }
  return true;
}

// The sort orders: each a key made once per image and a comparison of two keys.
function sortOrder(key, collator) {
  const byText = (field) => ({ key: (m) => text(m && m[field]), compare: (a, b) => collator.compare(a, b) });
  switch (key) {
    case 'date_desc':
      return { key: (m) => text(m && m.date), compare: (a, b) => collator.compare(b, a) };
    case 'date_asc':
      return byText('date');
    case 'location':
      return { key: (m) => text(m && m.country) + text(m && m.city), compare: (a, b) => collator.compare(a, b) };
    case 'folder':
      return byText('folder');
    case 'rating':
      return { key: ratingOf, compare: (a, b) => b - a };
    case 'name':
      return byText('name');
    default:
      return null;
  }
}

// Returns the group labels of an image: one, or one per distinct keyword for keyword groups.
function groupLabels(key, record) {
  switch (key) {
    case 'year': {
      const date = text(record && record.date);
      return [date === '' ? '????' : date.slice(0, 4)];
    }
    case 'country':
      return [text(record && record.country) || 'Unknown'];
    case 'poi':
      return [text(record && record.poi) || 'No POI'];
    case 'folder':
      return [text(record && record.folder) || 'Unknown'];
    case 'keyword': {
      const keywords = keywordsOf(record);
      if (keywords.length === 0) return ['No keywords'];
      // An image listed twice under one keyword would be the same card twice.
      return [...new Set(keywords.map((keyword) => String(keyword)))];
    }
    default:
      return [''];
  }
}

// Plain code-unit order of two labels, not locale-aware.
const codeUnitOrder = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

// Computes the view: `state` holds images, metadata, showPersonal, minRating and ratingModeGte;
// `settings` the location and keyword texts and the sort and group keys; `collator` compares
// texts for the sorts. Returns {groups, viewIndices, shown}: the groups in label order, their
// indices concatenated (an image under several keywords once per keyword), and how many images
// the filters keep.
export function computeView(state, settings, collator) {
  const terms = filterTerms(settings);
  const metadata = state.metadata;
  let list = [];
  for (let i = 0; i < state.images.length; i++) {
    const idx = state.images[i].idx;
    if (kept(idx, metadata[idx], state, terms)) list.push(idx);
  }
  const shown = list.length;

  const order = sortOrder(terms.sort, collator);
  if (order !== null) {
    // The keys are made once; the sort is stable, so ties keep their scan order.
    const keyed = list.map((idx) => ({ idx, key: order.key(metadata[idx]) }));
    keyed.sort((a, b) => order.compare(a.key, b.key));
    list = keyed.map((entry) => entry.idx);
  }

  if (terms.group === 'none') return { groups: [{ label: '', indices: list }], viewIndices: list.slice(), shown };
  const byLabel = new Map();
  for (const idx of list) {
    for (const label of groupLabels(terms.group, metadata[idx])) {
      const group = byLabel.get(label);
      if (group === undefined) byLabel.set(label, { label, indices: [idx] });
      else group.indices.push(idx);
    }
  }
  const groups = [...byLabel.values()].sort((a, b) => codeUnitOrder(a.label, b.label));
  const viewIndices = [];
  for (const group of groups) {
    for (const idx of group.indices) viewIndices.push(idx);
  }
  return { groups, viewIndices, shown };
}

// Sets S.groups and S.viewIndices from the view of `settings`; returns how many images are shown.
export function applyView(S, settings, collator) {
  const view = computeView(S, settings, collator);
  S.groups = view.groups;
  S.viewIndices = view.viewIndices;
  return view.shown;
}

// Sets S.viewIndices and S.groups to every image in scan order (private images left out while
// they are hidden) in one unlabelled group.
export function applyBasicView(S) {
  applyView(S, NO_FILTERS, null);
}

// Returns the status count text: "shown / total images" in the user's number format.
export function viewCountText(shown, total) {
  return formatCount(shown) + ' / ' + formatCount(total) + ' images';
}
