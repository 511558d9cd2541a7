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

// Stores pushed records in S: each replaces the image's record, an image entry being made when the
// image has none yet (records can come before the reply that sizes S.images), a record of a deleted
// photo keeping its `_deleted` mark; an aspect other
// than 1.333 becomes the image's aspect. Returns what the
// page shows: {bar: width in % or null, activity: text or null, privateSeen: whether a record is
// marked private}.
export function applyMetadataBatch(S, records, percentage) {
  let privateSeen = false;
  for (const record of Array.isArray(records) ? records : []) {
    if (!record || !Number.isInteger(record.idx) || record.idx < 0) continue;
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
