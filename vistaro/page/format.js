// Texts the page shows. No DOM access.

// Returns a count in the user's number format ("12,345" in English).
export function formatCount(count) {
  return Number(count).toLocaleString();
}

// Returns the status text of the worker display: "⚙ N · summary", "⚙ N" without a summary,
// and the empty text when no worker runs.
export function workerStatusText(count, summary) {
  const n = Number(count);
  if (!(n > 0)) return '';
  const text = '⚙ ' + n;
  return summary ? text + ' · ' + summary : text;
}
