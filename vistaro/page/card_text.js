// The texts of a card's overlay and the rating a star click writes. No DOM access.

import { ratingOf } from './view_filter.js';

const text = (value) => (typeof value === 'string' ? value : '');

// Returns the location line: the POI, city and country that are set, joined by ", ".
export function locationText(record) {
  if (!record) return '';
  return [text(record.poi), text(record.city), text(record.country)].filter(Boolean).join(', ');
}

// Returns the keyword line: each keyword with "#" in front, joined by single blanks.
export function keywordsText(record) {
  if (!record || !Array.isArray(record.keywords)) return '';
  return record.keywords.map((keyword) => '#' + String(keyword)).join(' ');
}

// Returns the description line (empty when missing).
export function descriptionText(record) {
  return record ? text(record.description) : '';
}

// Returns how many of a card's stars are lit for `record` (0 without one).
export function litStars(record) {
  return Math.max(0, Math.min(5, ratingOf(record)));
}
