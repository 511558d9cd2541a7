// The viewer's slideshow without the page: it asks the server for the next slide, has it loaded
// off-screen, crossfades to it at every tick and keeps the counter. The page's side (images,
// classes, cinema mode) comes in as `view`; requests go through the viewer's api; timers are
// injected so tests run them by hand.

export const SLIDE_INTERVAL_MS = 3000;  // one slide per tick
export const CROSSFADE_MS = 650;        // the 0.6 s fade and a little, before the layers swap

// Shown when the slideshow stops because not one of the photos could be loaded.
export const NO_SLIDE_TEXT = 'Slideshow stopped: none of the photos could be loaded';

// Returns the counter's text for the image at index `idx` of `total` loaded images.
export function counterText(idx, total) {
  return `${idx + 1} / ${total}`;
}

// Makes the slideshow of viewer state `V` (its `_viewerIdx`, `_slideshowTimer`,
// `_slideshowPreloaded` and `_slideTransitioning`).
//   api:    {get(action, params)} that always resolves
//   timers: {setTimeout, clearTimeout, setInterval, clearInterval}
//   view:   setCinema(on), resetZoom(), showCounter(text), hideCounter(), warm(url) (load it
//           off-screen), loadNext(url, onLoad, onError) (give the second layer the image),
//           startCrossfade(), finishCrossfade(url) (the main image takes url, the second layer is
//           emptied, without animating the swap), clearCrossfade() (both layers back as they were)
//   onSlide(reply): optional, told of every slide_info reply once its slide is shown
//   holdSlide(): optional; while it is true no slide replaces the shown one: the next tick
//                stops the slideshow and turns cinema mode off (unsaved edits stay on screen)
//   onGiveUp(text): optional, told why the slideshow stopped by itself (no photo could be loaded)
// A slide whose image does not load is passed over at once for the one after it; when every
// photo, the shown one last, has failed in a row, the slideshow stops with cinema mode off.
export function createSlideshow({
  V, api, timers, view, onSlide = () => {}, holdSlide = () => false, onGiveUp = () => {},
}) {
  // Raised whenever a crossfade is begun or abandoned, so callbacks of an older one do nothing.
  let fadeNumber = 0;
  // Slides after the shown one that failed to load in a row; the next ask goes past them.
  let failedInRow = 0;
  // The number of photos the server last gave, or null before its first reply.
  let knownTotal = null;

  const running = () => V._slideshowTimer !== null;

  function updateCounter() {
    api.get('get_slide', { dir: 0 }).then((reply) => {
      if (!running() || typeof reply.total !== 'number') return;
      knownTotal = reply.total;
      view.showCounter(counterText(V._viewerIdx, reply.total));
    });
  }

  // Asks for the slide after the shown one and those that failed; `thenShow` moves on to it at
  // once instead of at the next tick.
  function preloadNext(thenShow = false) {
    api.get('get_slide', { dir: 1 + failedInRow }).then((reply) => {
      if (!running()) return;
      if (typeof reply.total === 'number') knownTotal = reply.total;
      if (!reply.error && reply.full_url) {
        V._slideshowPreloaded = reply;
        view.warm(reply.full_url);
      }
      if (thenShow) {
        V._slideTransitioning = false;
        advance();
      }
    });
  }

  function hold() {
    stop();
    view.setCinema(false);
  }

  function slideFailed() {
    failedInRow += 1;
    if (knownTotal !== null && failedInRow >= knownTotal) {
      hold();
      onGiveUp(NO_SLIDE_TEXT);
      return;
    }
    // Still marked as crossfading, so no tick starts another slide meanwhile.
    preloadNext(true);
  }

  function advance() {
    if (holdSlide()) {
      hold();
      return;
    }
    if (V._slideTransitioning || !V._slideshowPreloaded) return;
    V._slideTransitioning = true;
    const slide = V._slideshowPreloaded;
    V._slideshowPreloaded = null;
    const mine = ++fadeNumber;
    view.loadNext(slide.full_url, () => {
      if (mine !== fadeNumber) return;
      view.startCrossfade();
      timers.setTimeout(() => {
        if (mine !== fadeNumber) return;
        if (holdSlide()) {
          hold();
          return;
        }
        view.finishCrossfade(slide.full_url);
        V._viewerIdx = slide.idx;
        V._slideTransitioning = false;
        failedInRow = 0;
        onSlide(slide);
        updateCounter();
        if (running()) preloadNext();
      }, CROSSFADE_MS);
    }, () => {
      if (mine !== fadeNumber || !running()) return;
      slideFailed();
    });
  }

  function start() {
    if (running()) return;
    failedInRow = 0;
    view.setCinema(true);
    view.resetZoom();
    V._slideshowTimer = timers.setInterval(advance, SLIDE_INTERVAL_MS);
    updateCounter();
    preloadNext();
  }

  function stop() {
    if (V._slideshowTimer !== null) timers.clearInterval(V._slideshowTimer);
    V._slideshowTimer = null;
    V._slideshowPreloaded = null;
    V._slideTransitioning = false;
    ++fadeNumber;
    view.hideCounter();
    view.clearCrossfade();
  }

  return { start, stop, running, advance };
}
