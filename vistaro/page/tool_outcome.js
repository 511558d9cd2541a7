// What a tool's Apply tells the user once the host has answered: how many photos the action
// changed, how many failed and the host's reason for each failure, or why the call as a whole
// failed. No DOM access.

import { imagesText } from './tool_geometry.js';

// How long a notice without failures stays on screen; one with failures stays until dismissed.
export const OUTCOME_PLAIN_MS = 5000;

// Returns the name a failure line gives photo `idx`: its file name from its record, else the
// last part of its path, else "image N".
function photoName(S, idx) {
  const record = S.metadata && S.metadata[idx];
  if (record && typeof record.name === 'string' && record.name !== '') return record.name;
  const image = S.images && S.images[idx];
  if (image && typeof image.path === 'string' && image.path !== '') return image.path.split('/').pop();
  return 'image ' + idx;
}

// Returns the notice of an answer: {text, failures: [{name, reason}], failed}. `done(count)` says
// what the action did to `count` photos ("Location written to 3 images"); `errors` are the
// answer's error records ({idx, error}; one without an index is a refusal of the whole request).
// Every photo with an error record counts as failed, so the counts add up to the photos asked.
export function outcomeNotice(S, done, count, errors) {
  const records = Array.isArray(errors) ? errors.filter((record) => record !== null && typeof record === 'object') : [];
  const failures = records.map((record) => ({
    name: Number.isInteger(record.idx) ? photoName(S, record.idx) : '',
    reason: record.error === undefined || record.error === null || record.error === ''
      ? 'no reason given' : String(record.error),
  }));
  const photos = failures.filter((failure) => failure.name !== '').length;
  let text = done(Number(count) || 0);
  if (photos > 0) text += ', ' + imagesText(photos) + ' failed';
  text += failures.length > 0 ? ':' : '.';
  return { text, failures, failed: failures.length > 0 };
}

// Returns the notice of a call that failed as a whole: `what` ("Writing location") failed, with
// the error's message.
export function callFailedNotice(what, error) {
  const message = error && error.message ? error.message : String(error);
  return { text: what + ' failed: ' + (message || 'no reason given'), failures: [], failed: true };
}
