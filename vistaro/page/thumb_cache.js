// The page's thumbnail cache `S.thumbCache`: image index -> {url, w, bytes}, an object URL of the
// fetched data, the width it holds and its size. It is bounded: over 128 MiB of image data or 8,000
// entries it releases the entries farthest from the view first, never one shown on a card. Every
// entry that leaves (replaced, deleted, evicted, emptied) has its object URL released. No DOM
// access: the URL release is given.

// The most image data the cache holds, in bytes.
export const THUMB_CACHE_MAX_BYTES = 128 * 1024 * 1024;

// The most entries the cache holds.
export const THUMB_CACHE_MAX_ENTRIES = 8000;

// Over the bound, eviction goes down to this share of it, so that it runs once per many fetches.
const EVICT_TO = 7 / 8;

// The background walk plans for at most this share of the bound, below what eviction keeps, so
// that what it fetches is never evicted while the view stays.
const WALK_SHARE = 3 / 4;

// Bytes per square pixel of width (a 4:3 JPEG of about 0.25 bytes a pixel) until entries tell.
const DEFAULT_BYTES_PER_WIDTH_SQUARED = 0.1875;

// Returns an empty cache. `revokeObjectURL(url)` releases an entry's URL; `onClear()` runs after
// every clear() (the host's reset of the page's thumbnail state); `maxBytes` and `maxEntries`
// bound it (tests make them small).
export function createThumbCache({
  revokeObjectURL,
  onClear = () => {},
  maxBytes = THUMB_CACHE_MAX_BYTES,
  maxEntries = THUMB_CACHE_MAX_ENTRIES,
}) {
  const entries = new Map();
  let bytes = 0;
  let widthSquared = 0;  // sum of w² over the entries, for the size estimate
  // How far an image is from the view (larger is farther, Infinity when not in the view) and
  // whether a card shows it now; the gallery's thumbnail loader sets them.
  let view = { distance: () => Infinity, kept: () => false };

  // Takes out image `idx`'s entry and releases its URL (unless it lives on under `keepUrl`).
  const forget = (idx, entry, keepUrl = null) => {
    entries.delete(idx);
    bytes -= entry.bytes;
    widthSquared -= entry.w * entry.w;
    if (entry.url !== keepUrl) revokeObjectURL(entry.url);
  };

  const over = () => bytes > maxBytes || entries.size > maxEntries;

  // Releases the entries farthest from the view, kept ones never, until the cache is at the lower
  // mark again.
  const evict = () => {
    const victims = [];
    for (const idx of entries.keys()) {
      if (!view.kept(idx)) victims.push({ idx, distance: view.distance(idx) });
    }
    victims.sort((a, b) => b.distance - a.distance);
    const byteMark = maxBytes * EVICT_TO;
    const entryMark = Math.floor(maxEntries * EVICT_TO);
    for (const victim of victims) {
      if (bytes <= byteMark && entries.size <= entryMark) break;
      forget(victim.idx, entries.get(victim.idx));
    }
  };

  const cache = {
    get size() { return entries.size; },
    // The image data held, in bytes.
    get bytes() { return bytes; },
    get(idx) { return entries.get(idx); },
    has(idx) { return entries.has(idx); },
    // Returns whether image `idx` is cached at `width` or wider.
    holds(idx, width) {
      const entry = entries.get(idx);
      return entry !== undefined && entry.w >= width;
    },
    // Stores {url, w, bytes} for image `idx`, releasing the URL it replaces, then evicts while the
    // cache is over its bound.
    set(idx, entry) {
      const old = entries.get(idx);
      if (old !== undefined) forget(idx, old, entry.url);
      const stored = { url: entry.url, w: entry.w, bytes: Math.max(0, Number(entry.bytes) || 0) };
      entries.set(idx, stored);
      bytes += stored.bytes;
      widthSquared += stored.w * stored.w;
      if (over()) evict();
      return cache;
    },
    // Removes image `idx`'s entry and releases its URL; returns whether there was one.
    delete(idx) {
      const entry = entries.get(idx);
      if (entry === undefined) return false;
      forget(idx, entry);
      return true;
    },
    // Releases every URL and empties the cache, then runs `onClear`.
    clear() {
      for (const [idx, entry] of [...entries]) forget(idx, entry);
      bytes = 0;
      widthSquared = 0;
      onClear();
    },
    keys() { return entries.keys(); },
    entries() { return entries.entries(); },
    [Symbol.iterator]() { return entries.entries(); },
    // Sets how eviction sees the view: distance(idx) and kept(idx) as above.
    setView(next) { view = next; },
    // Returns the estimated size of one thumbnail `width` px wide, in bytes.
    estimateBytes(width) {
      const perWidthSquared = widthSquared > 0 ? bytes / widthSquared : DEFAULT_BYTES_PER_WIDTH_SQUARED;
      return width * width * perWidthSquared;
    },
    // Returns how much the background walk may plan to hold: {entries, bytes}.
    walkBudget() {
      return { entries: Math.floor(maxEntries * WALK_SHARE), bytes: maxBytes * WALK_SHARE };
    },
  };

  return cache;
}
