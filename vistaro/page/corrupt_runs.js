// The Corrupt Image Manager's runs over several records: the analysis queue, the deletion and
// the merge of a folder scan's hits. Records are followed by identity, never by row, so a list
// that changes while calls are out never gets an answer in the wrong row. No DOM access.

// Analyses at once at most.
export const ANALYSIS_WORKERS = 4;

// Keys an answer never copies into a record.
const UNSAFE_KEYS = new Set(['__proto__', 'constructor', 'prototype']);

// Copies every key of `data` into `record`.
export function mergeInto(record, data) {
  for (const key of Object.keys(data)) {
    if (!UNSAFE_KEYS.has(key)) record[key] = data[key];
  }
}

// Analyses `records` (taken in order) with at most ANALYSIS_WORKERS calls out at once.
// `analyse(record)` returns the host's promise; an answer {"ok": true, "data": {...}} is merged
// into its record only while `isShown(record)` holds, then `onMerged(record)` runs; every other
// answer or failure leaves the record. After each call `onProgress(done, total)` runs. Resolves
// when every call has ended.
export async function runAnalysis({ records, analyse, isShown, onMerged = () => {}, onProgress = () => {} }) {
  const queue = [...records];
  const total = queue.length;
  let done = 0;
  const worker = async () => {
    while (queue.length > 0) {
      const record = queue.shift();
      let answer = null;
      try {
        answer = await analyse(record);
      } catch (error) {
        answer = null;
      }
      if (answer && answer.ok === true && answer.data && typeof answer.data === 'object' && isShown(record)) {
        mergeInto(record, answer.data);
        onMerged(record);
      }
      done += 1;
      onProgress(done, total);
    }
  };
  const workers = [];
  for (let i = 0; i < Math.min(ANALYSIS_WORKERS, total); i += 1) workers.push(worker());
  await Promise.all(workers);
}

// Returns `rows` from the highest to the lowest.
export function deletionOrder(rows) {
  return [...rows].sort((a, b) => b - a);
}

// Removes `record` (by identity) from `list`; returns whether it was there.
export function removeRecord(list, record) {
  const at = list.indexOf(record);
  if (at < 0) return false;
  list.splice(at, 1);
  return true;
}

// Moves the records at `rows` of `list` to the trash one after the other, highest row first:
// `trash(record)` returns the host's promise; a record whose answer has "ok" true leaves `list`
// (wherever it stands by then) and `onRemoved(record)` runs; every other answer, or a failed
// call, keeps the record and is a failure with the host's reason. Resolves to {removed, failures:
// [{record, reason}]}, the failures in the order asked.
export async function runDeletion({ list, rows, trash, onRemoved = () => {} }) {
  const records = deletionOrder(rows)
    .map((row) => list[row])
    .filter((record) => record !== undefined);
  let removed = 0;
  const failures = [];
  for (const record of records) {
    let answer = null;
    let reason = null;
    try {
      answer = await trash(record);
    } catch (error) {
      reason = error && error.message ? String(error.message) : String(error);
    }
    if (answer && answer.ok === true) {
      if (removeRecord(list, record)) {
        removed += 1;
        onRemoved(record);
      }
      continue;
    }
    if (reason === null) {
      reason = answer && typeof answer.error === 'string' && answer.error !== '' ? answer.error : 'no reason given';
    }
    failures.push({ record, reason: reason === '' ? 'no reason given' : reason });
  }
  return { removed, failures };
}

// Appends to `list`, in answer order, each hit whose `filepath` is not shown yet (once, even when
// the answer repeats it). Returns the number appended.
export function mergeScanHits(list, hits) {
  if (!Array.isArray(hits)) return 0;
  const shown = new Set(list.map((record) => record.filepath));
  let added = 0;
  for (const hit of hits) {
    if (!hit || typeof hit !== 'object' || shown.has(hit.filepath)) continue;
    shown.add(hit.filepath);
    list.push(hit);
    added += 1;
  }
  return added;
}
