// What a painter's Apply shows and logs: the progress text and the console line of a reply with
// errors. No DOM access.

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

// Returns the tool layer's job for a paint of `what` ("location", "keywords") over `count`
// photos: its progress text, the host call `call`, the answer's console line under `label`
// ("Location", "Keyword") written to `log`, and the failure's label.
export function paintJob({ what, label, count, call, log }) {
  return {
    text: paintProgressText(what, count),
    call,
    onAnswer: (reply) => reportPaintErrors(log, label, reply),
    failLabel: paintFailedLabel(label),
  };
}
