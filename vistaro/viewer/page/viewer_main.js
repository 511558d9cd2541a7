// The viewer page's script: it reads the values the page was built with from the page's JSON
// data block, starts the display (zoom, cinema mode, slideshow, keys, closing) and then the
// panel's editing and tools.

import { createApi } from './viewer_api.js';
import { wireDisplay } from './viewer_display.js';
import { wireEditing } from './viewer_editing.js';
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
// Requests naming the image `currentIdx()` gives at the moment of each request.
const apiFor = (currentIdx) => createApi({
  base: V._apiBase,
  currentIdx,
  fetchFn: (address, init) => window.fetch(address, init),
});

let editing = null;
const display = wireDisplay({
  V,
  api: apiFor(() => V._viewerIdx),
  doc: document,
  win: window,
  timers,
  onSlide: (slide) => { if (editing !== null) editing.followSlide(slide); },
  onGiveUp: (text) => { if (editing !== null) editing.setStatus(text, true); },
});
if (V._launchSlideshow) timers.setTimeout(() => display.startSlideshow(), LAUNCH_SLIDESHOW_MS);
timers.setTimeout(() => {
  if (!display.slideshowRunning() && display.panel) display.panel.classList.add('visible');
}, SHOW_PANEL_MS);
editing = wireEditing({ V, doc: document, win: window, timers, apiFor });
