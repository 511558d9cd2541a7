// The Corrupt Image Manager's texts: sizes, cell marks, status lines, button states, info lines,
// progress, questions and answers shown to the user. No DOM access.

// The image library named in the Decoder column's tooltip.
export const DECODER_LIBRARY = 'libvips';

// The classes of the cell marks.
export const MARK_OK = 'cim-check-ok';
export const MARK_FAIL = 'cim-check-fail';
export const MARK_NA = 'cim-check-na';

// Returns a file size as shown: "1.0 MB" from 1048576 bytes up, "2 KB" from 1024, else "1000 B";
// "?" for 0, null or anything that is no size.
export function formatSize(bytes) {
  const n = Number(bytes);
  if (bytes == null || !Number.isFinite(n) || n <= 0) return '?';
  if (n >= 1048576) return (n / 1048576).toFixed(1) + ' MB';
  if (n >= 1024) return (n / 1024).toFixed(0) + ' KB';
  return String(n) + ' B';
}

// Returns the mark of one check field: 1 passed, 0 failed, anything else not tested.
export function checkMark(value) {
  if (value === 1) return { text: '✓', cls: MARK_OK };
  if (value === 0) return { text: '✗', cls: MARK_FAIL };
  return { text: '—', cls: MARK_NA };
}

// Returns the Dimensions cell: "W×H" when both are known (failing at 0×0), else "?".
export function dimensionsMark(record) {
  const { width, height } = record;
  if (width == null || height == null) return { text: '?', cls: MARK_NA };
  return { text: String(width) + '×' + String(height), cls: width === 0 && height === 0 ? MARK_FAIL : MARK_OK };
}

// Returns the SOI/EOI cell: "✓" when both markers are there, "✗" once the start marker was
// looked at, else "—"; failing when either marker is missing.
export function markersMark(record) {
  const soi = record.has_soi;
  const eoi = record.has_eoi;
  const both = soi === 1 && eoi === 1;
  const text = both ? '✓' : soi != null ? '✗' : '—';
  const cls = both ? MARK_OK : soi === 0 || eoi === 0 ? MARK_FAIL : MARK_NA;
  return { text, cls };
}

// Returns the texts of one table row: file, path and size as plain texts, the four check columns
// as marks.
export function rowCells(record) {
  return {
    file: record.name ? String(record.name) : '?',
    path: record.folder ? String(record.folder) : '',
    size: formatSize(record.file_size),
    dimensions: dimensionsMark(record),
    exiftool: checkMark(record.exiftool_ok),
    markers: markersMark(record),
    decoder: checkMark(record.decoder_ok),
  };
}

// Returns the mode's name in the status line.
export function modeText(show1Star) {
  return show1Star ? '★1 rated' : 'corrupt';
}

// Returns "N image" or "N images".
export function imageCount(n) {
  return String(n) + ' image' + (n === 1 ? '' : 's');
}

// Returns the status line of a freshly shown list of `n` records.
export function listStatus(n, show1Star) {
  const mode = modeText(show1Star);
  if (n === 0) return 'No ' + mode + ' images';
  return String(n) + ' ' + mode + ' image' + (n === 1 ? '' : 's');
}

// Returns the status line after a deletion that removed `removed` records and left `n`; with
// `failures` ([{record, reason}]) it says how many were moved and, for each one kept, its name
// and the reason.
export function deletionStatus(n, removed, failures = []) {
  if (failures.length === 0) return imageCount(n) + ' (' + String(removed) + ' deleted)';
  const lines = failures.map(({ record, reason }) => {
    const name = record && record.name ? String(record.name) : record && record.filepath ? String(record.filepath) : '?';
    return name + ': ' + String(reason);
  });
  return imageCount(n) + ' — ' + imageCount(removed) + ' moved to the Recycle Bin, ' + imageCount(failures.length)
    + ' failed:\n' + lines.join('\n');
}

// Returns the status line after a folder scan: `n` records shown, `added` of them new, `hits`
// the number of files the scan reported.
export function scanStatus(n, added, hits) {
  if (hits === 0) return imageCount(n) + ' — no new corrupt found';
  if (added > 0) return imageCount(n) + ' (+' + String(added) + ' found)';
  return imageCount(n) + ' (no new corrupt)';
}

// Returns the state of the action buttons for `n` selected rows while the runs in `busy`
// ({analysing, scanning, launching}) go on: {key: {disabled, label}}. A running action keeps its
// button busy whatever the selection does meanwhile.
export function buttonStates(n, busy = {}) {
  const counted = (label) => (n > 1 ? label + ' (' + String(n) + ')' : label);
  return {
    analyse: { disabled: n === 0 || !!busy.analysing, label: busy.analysing ? 'Analysing...' : counted('Analyse') },
    openPath: { disabled: n !== 1, label: 'Open path' },
    delete: { disabled: n === 0, label: counted('Delete image(s)') },
    checkPath: {
      disabled: n === 0 || !!busy.scanning,
      label: busy.scanning ? 'Scanning...' : 'Check photos in path',
    },
    kestrin: {
      disabled: n === 0 || !!busy.launching,
      label: busy.launching ? 'Launching...' : n > 1 ? 'Try Kestrin (' + String(n) + ')' : 'Try Kestrin (internal tool)',
    },
  };
}

// Returns the state of the list switch: {label, disabled, active} (active: the 1-star look).
export function oneStarButton(show1Star, loading) {
  if (loading) return { label: 'Loading...', disabled: true, active: show1Star };
  return { label: show1Star ? 'Show corrupt images' : 'Show 1-star rated', disabled: false, active: show1Star };
}

// Returns the info lines of the first selected record with `n` rows selected: [{text, cls}], each
// line only when its value is there.
export function infoLines(record, n) {
  const lines = [];
  const present = (value) => value !== null && value !== undefined && value !== '';
  if (n > 1) lines.push({ text: String(n) + ' images selected', cls: 'cim-info-count' });
  if (present(record.filepath)) lines.push({ text: String(record.filepath), cls: 'cim-info-path' });
  if (present(record.detection_date)) lines.push({ text: 'Detected: ' + String(record.detection_date), cls: '' });
  if (present(record.analysed_date)) lines.push({ text: 'Last analysed: ' + String(record.analysed_date), cls: '' });
  if (present(record.exiftool_error)) {
    lines.push({ text: 'Exiftool: ' + String(record.exiftool_error), cls: 'cim-info-error' });
  }
  if (present(record.decoder_warnings)) {
    lines.push({ text: 'Decoder: ' + String(record.decoder_warnings), cls: 'cim-info-warning' });
  }
  return lines;
}

// Returns the progress row for `done` of `total`: {width, text}.
export function progressView(done, total) {
  const share = total > 0 ? Math.round((done / total) * 100) : 0;
  return { width: String(share) + '%', text: String(done) + ' / ' + String(total) };
}

// Returns the question asked before moving `records` to the trash.
export function deletionQuestion(records) {
  if (records.length === 1) return 'Move "' + String(records[0].name) + '" to Recycle Bin?';
  return 'Move ' + String(records.length) + ' images to Recycle Bin?';
}

// Returns what a Kestrin hand-over of `count` paths shows: {status} on success, else {alert}.
// `failure` is the failed call's error (undefined when the call answered).
export function kestrinOutcome(answer, count, failure) {
  if (failure !== undefined) {
    const message = failure && failure.message !== undefined ? failure.message : failure;
    return { alert: 'Failed to launch Kestrin: ' + String(message) };
  }
  if (answer && answer.ok === true) return { status: 'Kestrin launched with ' + String(count) + ' image(s)' };
  const error = answer != null && answer.error != null ? String(answer.error) : 'unknown error';
  return { alert: 'Could not launch Kestrin: ' + error };
}

// Returns the base64 JPEG text of an answer's `key`, or null.
export function jpegOf(answer, key) {
  const value = answer ? answer[key] : null;
  return typeof value === 'string' && value !== '' ? value : null;
}

// Returns what a thumbnail rewrite shows in its box: {image} (base64 JPEG) or {error}.
// `failed` is true (or the call's error) when the call itself failed.
export function rewriteOutcome(answer, failed) {
  if (failed) return { error: failed.message ? String(failed.message) : 'Error' };
  const image = answer && answer.ok === true ? jpegOf(answer, 'thumb_b64') : null;
  if (image !== null) return { image };
  const error = answer && typeof answer.error === 'string' && answer.error !== '' ? answer.error : 'Failed';
  return { error };
}

// What the thumbnail box shows after a failed rewrite; the reason goes on a line of its own.
export const THUMB_FAILED_MARK = 'Failed';

// Returns the info line that says why the thumbnail rewrite failed.
export function rewriteFailureLine(error) {
  return 'EXIF thumbnail not created: ' + String(error);
}
