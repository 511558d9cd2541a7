// The host's metadata pushes into the page state, and the trailing re-filter they cause. No DOM
// access.

import { DEFAULT_ASPECT } from './state.js';

export const REFILTER_DELAY_MS = 800;

// Returns whether a view setting that depends on metadata is active.
export function metadataFilterActive(S, view) {
  return !S.showPersonal || S.minRating > 0 || Boolean(view.location && view.location.trim()) ||
    Boolean(view.keywords && view.keywords.trim()) || (view.group || 'none') !== 'none' ||
    (view.sort || 'none') !== 'none';
}

// The record fields whose texts repeat across a folder, and the lists of such texts.
const SHARED_TEXT_FIELDS = ['country', 'state', 'city', 'sublocation', 'poi', 'folder'];
const SHARED_LIST_FIELDS = ['keywords', 'persons'];

// Returns the text equal to `text` that `texts` (text -> text) holds, holding `text` when none is.
function sharedText(texts, text) {
  const held = texts.get(text);
  if (held !== undefined) return held;
  texts.set(text, text);
  return text;
}

// Replaces the repeating texts of `record` by equal ones already held in `texts`, so a folder's
// records keep each place, folder, keyword and person name once however many photos name it.
export function shareTexts(texts, record) {
  if (!(texts instanceof Map)) return;
  for (const field of SHARED_TEXT_FIELDS) {
    const value = record[field];
    if (typeof value === 'string' && value !== '') record[field] = sharedText(texts, value);
  }
  for (const field of SHARED_LIST_FIELDS) {
    const list = record[field];
    if (!Array.isArray(list)) continue;
    for (let i = 0; i < list.length; i++) {
      if (typeof list[i] === 'string') list[i] = sharedText(texts, list[i]);
    }
  }
}

// Stores pushed records in S: each replaces the image's record, an image entry being made when the
// image has none yet (records can come before the reply that sizes S.images), a record of a deleted
// photo keeping its `_deleted` mark, its repeating texts shared through S.recordTexts; an aspect other
// than 1.333 becomes the image's aspect. Returns what the
// page shows: {bar: width in % or null, activity: text or null, privateSeen: whether a record is
// marked private}.
export function applyMetadataBatch(S, records, percentage) {
  let privateSeen = false;
  for (const record of Array.isArray(records) ? records : []) {
    if (!record || !Number.isInteger(record.idx) || record.idx < 0) continue;
    shareTexts(S.recordTexts, record);
    // A photo moved to the Recycle Bin stays deleted whatever is pushed for it later.
    if (S.deletedImages.has(record.idx)) record._deleted = true;
    S.metadata[record.idx] = record;
    if (record.personal) privateSeen = true;
    while (S.images.length <= record.idx) S.images.push({ idx: S.images.length, aspect: DEFAULT_ASPECT });
    if (typeof record.aspect === 'number' && record.aspect > 0 && record.aspect !== DEFAULT_ASPECT) {
      S.images[record.idx].aspect = record.aspect;
    }
  }
  const out = { bar: null, activity: null, privateSeen };
  if (typeof percentage === 'number' && percentage >= 0 && percentage <= 100) {
    out.bar = percentage;
    if (percentage > 0 && percentage < 100) out.activity = 'Reading metadata... ' + percentage + '%';
  }
  return out;
}

// Returns a re-filter: now() cancels a pending one and filters at once; later() (re)starts the
// timer of `delayMs` (the pushes' 800 ms by default) unless a frame's filter is due; nextFrame() cancels the timer and filters
// once before the next paint, however often it is called in one frame. The timers
// (setTimeout/clearTimeout, requestAnimationFrame/cancelAnimationFrame) are replaceable in tests.
export function createRefilter(applyFilters, timers, delayMs = REFILTER_DELAY_MS) {
  let pending = null;
  let frame = null;
  const cancel = () => {
    if (pending !== null) {
      timers.clearTimeout(pending);
      pending = null;
    }
    if (frame !== null) {
      timers.cancelAnimationFrame(frame);
      frame = null;
    }
  };
  return {
    now() {
      cancel();
      applyFilters();
    },
    later() {
      // A filter before the next paint is coming anyway.
      if (frame !== null) return;
      cancel();
      pending = timers.setTimeout(() => {
        pending = null;
        applyFilters();
      }, delayMs);
    },
    nextFrame() {
      if (frame !== null) return;
      cancel();
      frame = timers.requestAnimationFrame(() => {
        frame = null;
        applyFilters();
      });
    },
    cancel,
    pending: () => pending !== null || frame !== null,
  };
}
