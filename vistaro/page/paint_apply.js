// What a painter's Apply shows and logs: the progress text, the notice of how the write went and
// the console line of a reply with errors. No DOM access.

import { imagesText } from './tool_geometry.js';
import { outcomeNotice } from './tool_outcome.js';

// Returns the progress text of a paint of `what` ("location", "keywords") over `count` photos.
export function paintProgressText(what, count) {
  return 'Writing ' + what + ' to ' + count + ' image' + (count > 1 ? 's' : '') + '...';
}

// Writes "<label> paint errors:" with the errors of the paint reply `reply` to `log` as a
// warning when it has any; a reply without errors writes nothing.
export function reportPaintErrors(log, label, reply) {
  const errors = reply && Array.isArray(reply.errors) ? reply.errors : [];
  if (errors.length > 0) log.warn(label + ' paint errors:', errors);
}

// Returns the text that precedes a failed paint call's error in the console.
export function paintFailedLabel(label) {
  return label + ' paint failed:';
}

// Returns what a paint of `what` ("location", "keywords") did to `count` photos: "Location
// written to 3 images".
export function paintDoneText(what, count) {
  return what.charAt(0).toUpperCase() + what.slice(1) + ' written to ' + imagesText(count);
}

// Returns the tool layer's job for a paint of `what` ("location", "keywords") over `count`
// photos of page state `S`: its progress text, the host call `call`, the answer's console line
// under `label` ("Location", "Keyword") written to `log`, the notice of the answer (photos
// written, photos failed with the host's reasons) and the failure's label and text.
export function paintJob({ S, what, label, count, call, log }) {
  return {
    text: paintProgressText(what, count),
    call,
    onAnswer: (reply) => reportPaintErrors(log, label, reply),
    describe: (reply) => outcomeNotice(S, (n) => paintDoneText(what, n), reply && reply.updated,
      reply && reply.errors),
    failLabel: paintFailedLabel(label),
    failText: 'Writing ' + what,
  };
}
