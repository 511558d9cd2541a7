// The page's rest after a scroll: once the view has not moved for REST_MS, the host is told that
// the page is idle, so that it has the web process collect the garbage the scroll's fetches left
// (an idle page's script engine would keep it until it collects on its own, which it may never
// do). While the thumbnails still load (the walk ahead of the view), the host is told again every
// AGAIN_MS, and once more when the thumbnails are done; then nothing until the next scroll. No
// DOM access: the timers and the thumbnails' state are given.

// The time without a scroll after which the view is at rest.
export const REST_MS = 1000;
// While the thumbnails still load at rest, the time between two notices.
export const AGAIN_MS = 5000;

// Returns the watch.
//   timers: setTimeout/clearTimeout.
//   busy(): whether the thumbnails still load (fetches running or waiting, a walk under way).
//   onRest(): tells the host that the page is idle.
export function createRestWatch({ timers, busy, onRest }) {
  let timer = null;

  const rest = () => {
    timer = null;
    onRest();
    if (busy()) timer = timers.setTimeout(rest, AGAIN_MS);
  };

  return {
    // The view moved (a scroll): the rest is waited for afresh.
    moved() {
      if (timer !== null) timers.clearTimeout(timer);
      timer = timers.setTimeout(rest, REST_MS);
    },
    // Forgets the scroll: nothing is told until the view moves again.
    stop() {
      if (timer !== null) timers.clearTimeout(timer);
      timer = null;
    },
  };
}
