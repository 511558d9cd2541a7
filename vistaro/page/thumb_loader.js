// The gallery's thumbnails (`S.thumbs`): picture sources for cards, the fetch queue in view
// order, the background walk that fetches ahead of the view, the failure set and the bounded
// cache. The gallery tells it which cards show which image and when the view changed; it never
// touches the DOM itself (card pictures are set through `showPicture`).

import { createFetchQueue } from './fetch_queue.js';
import { centreOf, findSpan, forEachInSpan, positionsOf } from './layout_index.js';
import { createThumbCache } from './thumb_cache.js';
import { askedWidth, cardRung, thumbAddress, thumbRung } from './thumb_ladder.js';
import { createWalkOrder, walkRank } from './thumb_walk.js';

// Fetches the background walk queues per step, and the time between steps.
export const WALK_STEP_JOBS = 20;
export const WALK_STEP_MS = 50;

// The walk queues nothing while this many of its jobs wait.
export const WALK_MAX_WAITING = 24;

// Running fetches of images farther than this share of the viewport height above or below the
// view are cancelled.
export const FETCH_MARGIN = 0.3;

// Returns the fetch of one thumbnail over `fetchFn` (the window's fetch): a promise of its data,
// rejected for any answer but success.
export function httpThumbData(fetchFn) {
  return (url, signal) => fetchFn(url, { signal }).then((reply) => {
    if (!reply.ok) throw new Error('thumbnail answer ' + reply.status);
    return reply.blob();
  });
}

// Returns the thumbnail loader.
//   layout: the gallery's layout: index() -> the current layout index (S.layoutIndex, from
//     layout_index.js), viewport() -> {top, height} in px.
//   base(): the folder's thumbnail base address (S.thumbBase).
//   fetchData(url, signal): a promise of the data ({size} in bytes), rejected on failure.
//   createObjectURL(data), revokeObjectURL(url): the object URLs the cache holds.
//   timers: setTimeout/clearTimeout for the walk's steps.
//   showPicture(img, url): sets a card picture's source.
//   onReset(): runs when the host empties the cache for a new folder.
//   createController, cacheLimits ({maxBytes, maxEntries}), maxConcurrent: for tests.
export function createThumbLoader({
  layout,
  base,
  fetchData,
  createObjectURL,
  revokeObjectURL,
  timers,
  showPicture = (img, url) => { if (img.src !== url) img.src = url; },
  onReset = () => {},
  createController,
  cacheLimits = {},
  maxConcurrent,
}) {
  const shown = new Map();   // image index -> the picture elements of its cards in the page
  const failed = new Set();  // images whose last fetch failed
  let walkNumber = 0;        // the current walk; an older walk stops at its next step
  let walkTimer = null;
  let centre = 0;            // the position index the current walk started from

  const queue = createFetchQueue({
    load: (job, signal) => fetchData(thumbAddress(base(), job.imgIdx, job.width), signal),
    onLoaded(idx, width, data) {
      const url = createObjectURL(data);
      for (const img of shown.get(idx) || []) showPicture(img, url);
      cache.set(idx, { url, w: width, bytes: data && data.size });
      failed.delete(idx);
    },
    onFailed(idx) { failed.add(idx); },
    createController,
    maxConcurrent,
  });

  const stopWalk = () => {
    walkNumber += 1;
    if (walkTimer !== null) {
      timers.clearTimeout(walkTimer);
      walkTimer = null;
    }
  };

  // The host's reset for a new folder: nothing of the old folder is fetched, shown or kept.
  const reset = () => {
    queue.reset();
    stopWalk();
    shown.clear();
  };

  const cache = createThumbCache({
    revokeObjectURL,
    onClear() {
      reset();
      onReset();
    },
    ...cacheLimits,
  });
  cache.setView({
    distance(idx) {
      let nearest = Infinity;
      for (const p of positionsOf(layout.index(), idx)) nearest = Math.min(nearest, walkRank(p, centre));
      return nearest;
    },
    kept: (idx) => shown.has(idx),
  });
  queue.pending.clear = () => {
    queue.reset();
    stopWalk();
  };

  // Returns the picture source for image `idx` on a card that asks for width `asked`: the cached
  // URL when it is at least half as wide (a wider fetch is queued when it is below the asked
  // width's rung), else null: the fetch of that rung is queued and its picture comes through the
  // cache. A card never loads a server address itself: the web process keeps memory for every
  // picture loaded by address, and the fetch would load it a second time.
  const getThumbSrc = (idx, asked) => {
    const width = thumbRung(asked);
    const entry = cache.get(idx);
    if (entry !== undefined && entry.w * 2 >= asked) {
      if (entry.w < width) queue.enqueue(idx, width, 1);
      return entry.url;
    }
    queue.enqueue(idx, width, 1);
    return null;
  };

  // Starts a new background walk from the middle of the view: each step queues up to 20 images
  // not cached at their card's rung, none while 24 of its jobs wait, and it goes no farther than
  // the cache can hold.
  const restartWalk = () => {
    stopWalk();
    queue.dropWalk();
    const index = layout.index();
    const { positions } = index;
    if (positions.length === 0) return;
    const { top, height } = layout.viewport();
    centre = centreOf(index, top + height / 2);
    const order = createWalkOrder(positions, centre);
    const budget = cache.walkBudget();
    let entries = 0;
    let bytes = 0;
    const number = walkNumber;
    const step = () => {
      walkTimer = null;
      if (number !== walkNumber || layout.index().positions !== positions) return;
      let queued = 0;
      while (queued < WALK_STEP_JOBS && queue.walkWaiting() < WALK_MAX_WAITING) {
        const p = order.next();
        if (p < 0) return;
        const idx = positions.idx[p];
        const width = cardRung(positions.w[p]);
        const entry = cache.get(idx);
        const held = entry !== undefined && entry.w >= width;
        entries += 1;
        bytes += held ? entry.bytes : cache.estimateBytes(width);
        if (entries > budget.entries || bytes > budget.bytes) return;
        if (!held && queue.enqueue(idx, width, 1, true)) queued += 1;
      }
      walkTimer = timers.setTimeout(step, WALK_STEP_MS);
    };
    step();
  };

  // Cancels the running fetches and drops the waiting jobs of images outside the view and its
  // margin, putting those inside it first; returns how many fetches were cancelled.
  const prioritize = () => {
    const { top, height } = layout.viewport();
    const index = layout.index();
    const near = new Set();
    forEachInSpan(index, findSpan(index, top - FETCH_MARGIN * height, top + (1 + FETCH_MARGIN) * height), (p) => {
      const idx = index.positions.idx[p];
      if (idx >= 0) near.add(idx);
    });
    return queue.prioritize((idx) => near.has(idx));
  };

  // Queues at priority 0 every image in view that is not cached at its rung or failed last time
  // (forgetting the failure), then restarts the walk.
  const prefetchAhead = () => {
    const { top, height } = layout.viewport();
    const index = layout.index();
    forEachInSpan(index, findSpan(index, top, top + height), (p) => {
      const idx = index.positions.idx[p];
      if (idx < 0 || queue.isPending(idx)) return;
      const width = cardRung(index.positions.w[p]);
      if (cache.holds(idx, width) && !failed.has(idx)) return;
      failed.delete(idx);
      queue.enqueue(idx, width, 0);
    });
    restartWalk();
  };

  return {
    cache,
    pending: queue.pending,
    failed,
    getThumbSrc,
    // A card for image `idx` now shows picture element `img` at `cardWidth` px: sets its source
    // when the cache holds a usable picture, else leaves it until the fetch lands.
    cardShown(idx, img, cardWidth) {
      let imgs = shown.get(idx);
      if (imgs === undefined) shown.set(idx, (imgs = new Set()));
      imgs.add(img);
      const src = getThumbSrc(idx, askedWidth(cardWidth));
      if (src !== null) showPicture(img, src);
    },
    // The card of image `idx` with picture element `img` left the page.
    cardHidden(idx, img) {
      const imgs = shown.get(idx);
      if (imgs === undefined) return;
      imgs.delete(img);
      if (imgs.size === 0) shown.delete(idx);
    },
    // The layout or the scroll position changed (after the cards were drawn).
    viewChanged() {
      prioritize();
      prefetchAhead();
    },
    // Cancels every fetch and stops the walk (before a viewer opens).
    cancelAll() {
      queue.cancelAll();
      stopWalk();
    },
    restartWalk,
    prioritize,
    prefetchAhead,
    // Whether thumbnails still load: fetches running or waiting, or the walk under way.
    busy: () => queue.active() > 0 || queue.waiting() > 0 || walkTimer !== null,
    // Running and waiting fetches, for tests and benchmarks.
    active: queue.active,
    waiting: queue.waiting,
    jobs: queue.jobs,
  };
}
