// The viewer page's display: the main image's fade-in, closing, cinema mode, the
// slideshow's layers and counter, zoom and pan, the keys and the unsaved-edits mark of the
// seven fields.

import { KEY_COMMANDS, keyCommand } from './viewer_keys.js';
import { createSlideshow } from './viewer_slideshow.js';
import { FITTED, doubleClickZoom, dragPan, isZoomed, transformFor, wheelScrollsPanel, wheelZoom } from './viewer_zoom.js';

// The question asked before a viewer with unsaved edits closes.
export const UNSAVED_QUESTION = 'You have unsaved edits. Close anyway?';

// The fields whose input marks the page as holding unsaved edits.
export const TRACKED_FIELDS = Object.freeze(['fPOI', 'fCountry', 'fState', 'fCity', 'fSublocation', 'fKeywords', 'fDesc']);

// Wires the display of the viewer page in `doc` (window `win`) to state `V` and its `api`;
// returns the page's display functions. `onSlide(reply)` is told of each slide once it is shown;
// no slide replaces the shown one while its fields hold unsaved edits or a save is under way.
// `onGiveUp(text)` is told why the slideshow stopped by itself.
export function wireDisplay({ V, api, doc, win, timers, onSlide = () => {}, onGiveUp = () => {} }) {
  const $ = (id) => doc.getElementById(id);
  const viewer = $('viewer');
  const mainImg = $('mainImg');
  const slideNext = $('slideNext');
  const panel = doc.querySelector('.info-panel');
  const counter = $('slideCounter');
  const closeButton = $('closeBtn') || doc.querySelector('.top-buttons .top-btn:not(#cinemaBtn)');
  let warming = null;  // the off-screen image that fetches the next slide early

  // The main image fades in once it has loaded (the page itself swaps a preview for the full
  // image).
  const showMain = () => mainImg.classList.add('visible');
  mainImg.addEventListener('load', showMain);
  if (mainImg.complete && mainImg.naturalWidth > 0) showMain();

  function applyTransform() {
    const transform = transformFor({ zoom: V._zoom, panX: V._panX, panY: V._panY });
    if (transform === null) {
      mainImg.style.transform = '';
      mainImg.classList.remove('zoomed');
      V._panX = 0;
      V._panY = 0;
    } else {
      mainImg.style.transform = transform;
      mainImg.classList.add('zoomed');
    }
  }

  function setView(view) {
    V._zoom = view.zoom;
    V._panX = view.panX;
    V._panY = view.panY;
    applyTransform();
  }

  function setCinema(on) {
    V._cinemaMode = on;
    if (panel) panel.classList.toggle('cinema', on);
    if (viewer) viewer.classList.toggle('cinema-active', on);
    const expand = $('cinemaIconExpand');
    const collapse = $('cinemaIconCollapse');
    if (expand) expand.style.display = on ? 'none' : '';
    if (collapse) collapse.style.display = on ? '' : 'none';
  }

  function emptyNextLayer() {
    slideNext.onload = null;
    slideNext.onerror = null;
    slideNext.classList.remove('fade-in');
    slideNext.removeAttribute('src');
  }

  const slideshow = createSlideshow({
    V,
    api,
    timers,
    onSlide,
    onGiveUp,
    holdSlide: () => V._dirty || V._saving,
    view: {
      setCinema,
      resetZoom: () => setView(FITTED),
      showCounter(text) {
        counter.textContent = text;
        counter.classList.add('visible');
      },
      hideCounter: () => counter.classList.remove('visible'),
      warm(url) {
        warming = new win.Image();
        warming.src = url;
      },
      loadNext(url, onLoad, onError) {
        slideNext.onload = onLoad;
        slideNext.onerror = onError;
        slideNext.src = url;
      },
      startCrossfade() {
        slideNext.classList.add('fade-in');
        mainImg.classList.add('fade-out');
      },
      finishCrossfade(url) {
        mainImg.src = url;
        mainImg.classList.remove('fade-out');
        // The swap itself must not animate: transition off, one layout pass, transition back.
        mainImg.style.transition = 'none';
        void mainImg.offsetHeight;
        mainImg.style.transition = '';
        emptyNextLayer();
      },
      clearCrossfade() {
        emptyNextLayer();
        mainImg.classList.remove('fade-out');
      },
    },
  });

  function stopSlideshow() {
    slideshow.stop();
  }

  function toggleCinema() {
    if (slideshow.running()) {
      slideshow.stop();
      setCinema(false);
    } else {
      setCinema(!V._cinemaMode);
    }
  }

  async function closeViewer() {
    if (V._dirty && !win.confirm(UNSAVED_QUESTION)) return;
    await api.get('close_viewer');
    try {
      win.close();
    } catch (failure) {
      // The server closes the viewer windows anyway.
    }
  }

  const pointerOf = (event) => ({ x: event.clientX, y: event.clientY });

  doc.addEventListener('keydown', (event) => {
    const tag = event.target && event.target.tagName ? String(event.target.tagName).toUpperCase() : '';
    switch (keyCommand(event.key, tag, slideshow.running())) {
      case KEY_COMMANDS.STOP_SLIDESHOW:
        slideshow.stop();
        setCinema(false);
        break;
      case KEY_COMMANDS.CLOSE:
        closeViewer();
        break;
      case KEY_COMMANDS.TOGGLE_CINEMA:
        event.preventDefault();
        toggleCinema();
        break;
      default:
        break;
    }
  });
  doc.addEventListener('wheel', (event) => {
    // Over the shown panel the wheel scrolls the panel; elsewhere it zooms the image.
    if (wheelScrollsPanel(panel, event.target, V._cinemaMode)) return;
    event.preventDefault();
    const view = { zoom: V._zoom, panX: V._panX, panY: V._panY };
    setView(wheelZoom(view, event.deltaY, mainImg.getBoundingClientRect(), pointerOf(event)));
  }, { passive: false });
  doc.addEventListener('mousedown', (event) => {
    if (event.target !== mainImg || !isZoomed({ zoom: V._zoom })) return;
    event.preventDefault();
    V._dragging = true;
    V._dragSX = event.clientX;
    V._dragSY = event.clientY;
    V._panSX = V._panX;
    V._panSY = V._panY;
    mainImg.classList.add('dragging');
  });
  doc.addEventListener('mousemove', (event) => {
    if (!V._dragging) return;
    const start = { x: V._dragSX, y: V._dragSY, panX: V._panSX, panY: V._panSY };
    setView(dragPan({ zoom: V._zoom, panX: V._panX, panY: V._panY }, start, pointerOf(event)));
  });
  doc.addEventListener('mouseup', () => {
    if (!V._dragging) return;
    V._dragging = false;
    mainImg.classList.remove('dragging');
  });
  doc.addEventListener('dblclick', (event) => {
    if (event.target !== mainImg) return;
    const view = { zoom: V._zoom, panX: V._panX, panY: V._panY };
    setView(doubleClickZoom(view, mainImg.getBoundingClientRect(), pointerOf(event)));
  });
  doc.addEventListener('input', (event) => {
    if (!event.target || !TRACKED_FIELDS.includes(event.target.id)) return;
    V._dirty = true;
    V._touched.add(event.target.id);
    const save = $('saveBtn');
    if (save) save.classList.add('visible');
  });
  const cinemaButton = $('cinemaBtn');
  if (cinemaButton) cinemaButton.addEventListener('click', () => toggleCinema());
  if (closeButton) closeButton.addEventListener('click', () => closeViewer());

  return {
    applyTransform,
    setCinema,
    toggleCinema,
    closeViewer,
    startSlideshow: () => slideshow.start(),
    stopSlideshow,
    slideshowRunning: () => slideshow.running(),
    panel,
  };
}
