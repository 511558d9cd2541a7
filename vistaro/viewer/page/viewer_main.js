// The viewer page's script: it reads the values the page was built with from the page's JSON
// data block, then starts the display (preview, zoom, cinema mode, slideshow, keys, closing).

import { createApi } from './viewer_api.js';
import { wireDisplay } from './viewer_display.js';
import { createViewerState, parsePageData } from './viewer_state.js';

const LAUNCH_SLIDESHOW_MS = 500;  // a slideshow starts this long after the page
const SHOW_PANEL_MS = 100;        // the information panel slides in after this

const block = document.querySelector('script[type="application/json"]');
const V = createViewerState(parsePageData(block ? block.textContent : ''));
const timers = {
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (handle) => window.clearTimeout(handle),
  setInterval: (fn, ms) => window.setInterval(fn, ms),
  clearInterval: (handle) => window.clearInterval(handle),
};
const api = createApi({
  base: V._apiBase,
  currentIdx: () => V._viewerIdx,
  fetchFn: (address, init) => window.fetch(address, init),
});

const display = wireDisplay({ V, api, doc: document, win: window, timers });
if (V._launchSlideshow) timers.setTimeout(() => display.startSlideshow(), LAUNCH_SLIDESHOW_MS);
timers.setTimeout(() => {
  if (!display.slideshowRunning() && display.panel) display.panel.classList.add('visible');
}, SHOW_PANEL_MS);
