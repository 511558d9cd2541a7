// The main page: its state `S`, the handshake with the host, opening a folder and the four
// functions the host calls (onMetadataBatch, setActivity, setWorkerStatus, onLoadingComplete).

import { showAbout } from './about_box.js';
import { createCorruptManager } from './corrupt_manager.js';
import { applyOpenReply, clearFolder, createFolderGate } from './folder_state.js';
import { formatCount } from './format.js';
import { createGallery } from './gallery.js';
import { createHandshake } from './handshake.js';
import { EMPTY_LAYOUT_INDEX } from './layout_index.js';
import { createKeywordPainter } from './keyword_panel.js';
import { createLocationPainter } from './location_panel.js';
import { wireMenuBar } from './menu_bar.js';
import { wireFilterRow } from './filter_row.js';
import { applyMetadataBatch, createRefilter, metadataFilterActive } from './metadata_push.js';
import { createState } from './state.js';
import { createStatusBar } from './status_bar.js';
import { installRemoval } from './removal_view.js';
import { createRestWatch } from './rest_watch.js';
import { createThumbLoader, httpThumbData } from './thumb_loader.js';
import { installTools } from './tools_view.js';
import { applyView, NO_FILTERS, viewCountText } from './view_filter.js';

const S = createState();
const gate = createFolderGate();
window.S = S;
const corrupt = createCorruptManager({
  doc: document,
  S,
  getHost: () => (typeof window.host === 'object' && window.host !== null ? window.host : null),
  ask: (question) => window.confirm(question),
  tell: (text) => window.alert(text),
});

const $ = (id) => document.getElementById(id);
const timers = {
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (handle) => window.clearTimeout(handle),
  setInterval: (fn, ms) => window.setInterval(fn, ms),
  clearInterval: (handle) => window.clearInterval(handle),
  requestAnimationFrame: (fn) => window.requestAnimationFrame(fn),
  cancelAnimationFrame: (handle) => window.cancelAnimationFrame(handle),
};
// The one collator of the page's sorts, in the user's locale.
const collator = new Intl.Collator();

// The thumbnails: S.thumbCache.clear() (the host's reset for a new folder) also cancels every
// fetch of the old folder and lets the new folder's pushes in.
S.thumbs = createThumbLoader({
  layout: {
    index: () => S.layoutIndex || EMPTY_LAYOUT_INDEX,
    viewport: () => ({
      top: S.galleryEl ? S.galleryEl.scrollTop : 0,
      height: S.galleryEl ? S.galleryEl.clientHeight : 0,
    }),
  },
  base: () => S.thumbBase,
  fetchData: httpThumbData((url, init) => window.fetch(url, init)),
  createObjectURL: (data) => URL.createObjectURL(data),
  revokeObjectURL: (url) => URL.revokeObjectURL(url),
  timers,
  onReset: () => gate.reset(),
});
S.thumbCache = S.thumbs.cache;
S.thumbPending = S.thumbs.pending;
S.thumbFailed = S.thumbs.failed;

// What the gallery, filter and thumbnail parts of the page do at these points.
const view = {
  relayout() {
    if (gallery) gallery.relayout();
  },
  applyFilters() {
    const shown = applyView(S, view.settings(), collator);
    if (status) status.setCount(viewCountText(shown, S.totalImages));
    view.relayout();
  },
  refreshOverlay(idx) {
    if (gallery) gallery.refreshOverlay(idx);
  },
  settings: () => (filters ? filters.settings() : NO_FILTERS),
  emptyGallery() {
    if (gallery) gallery.empty();
  },
  prefetch() {
    S.thumbs.restartWalk();
  },
};

let status = null;
let menus = null;
// The tool layer: the tool controller and the gallery's hooks (selection mark, card click).
let toolLayer = null;
const painterParts = { doc: document, S, host: () => window.host, timers, log: console };
const locationPainter = createLocationPainter(painterParts);
const keywordPainter = createKeywordPainter(painterParts);
let filters = null;
let gallery = null;
const refilter = createRefilter(() => view.applyFilters(), timers);

// Returns the promise of host method `name`; rejected when the host does not offer it.
function askHost(name, ...args) {
  const host = window.host;
  if (!host || typeof host[name] !== 'function') return Promise.reject(new Error('no host method ' + name));
  return host[name](...args);
}

// Calls host method `name` when the host offers it; the result is not shown.
function callHost(name, ...args) {
  askHost(name, ...args).catch(() => {});
}

// Opens one folder after the other: an open waits for the one before it.
let openChain = Promise.resolve();

async function openFolderNow(path) {
  const host = window.host;
  if (!host || typeof host.open_folder !== 'function') return;
  const subfolders = $('subfolders').checked;
  status.setCount('Scanning...');
  status.setActivity('Scanning folder...');
  status.setBar(2);
  // The old folder is forgotten now, so nothing names its images any more.
  refilter.cancel();
  clearFolder(S);
  view.emptyGallery();
  gate.opening();
  let reply;
  try {
    reply = await host.open_folder(path, subfolders);
  } catch (error) {
    gate.replied();
    return;
  }
  gate.replied();
  const count = applyOpenReply(S, reply);
  if (S.galleryEl) S.galleryEl.scrollTop = 0;
  status.setCount(formatCount(count) + ' images');
  if (count === 0) {
    status.setActivity('No images found');
    status.setBar(0);
  } else {
    status.setActivity('Loading thumbnails...');
  }
  view.relayout();
}

function openFolder(path) {
  openChain = openChain.then(() => openFolderNow(path)).catch(() => {});
  return openChain;
}

function onMetadataBatch(records, percentage) {
  if (!gate.accepts()) return;
  const out = applyMetadataBatch(S, records, percentage);
  if (out.bar !== null) status.setBar(out.bar);
  if (out.activity !== null) status.setActivity(out.activity);
  for (const record of Array.isArray(records) ? records : []) {
    if (record && Number.isInteger(record.idx)) view.refreshOverlay(record.idx);
  }
  if (metadataFilterActive(S, view.settings())) {
    // A private record is filtered out before the next paint, once however many pushes came.
    if (!S.showPersonal && out.privateSeen) refilter.nextFrame();
    else refilter.later();
  }
}

function setActivity(text) {
  status.setActivity(text);
}

function setWorkerStatus(count, summary) {
  status.setWorkers(count, summary);
}

function onLoadingComplete() {
  status.complete();
  view.relayout();
}

function menuAction(key) {
  if (menus) menus.close();
  const host = window.host;
  if (!host) return;
  switch (key) {
    case 'exit':
      callHost('exit_app');
      break;
    case 'slideshow':
      if (S.totalImages > 0 && S.images.length > 0) {
        callHost('start_slideshow', S.viewIndices.length > 0 ? S.viewIndices[0] : 0);
      }
      break;
    case 'corrupt-files':
      return corrupt.openCIM();
    case 'launch-ortelo':
      callHost('launch_tool', 'ortelo');
      break;
    case 'launch-vistaro':
      callHost('launch_tool', 'vistaro');
      break;
    case 'launch-sync':
      callHost('launch_tool', 'sync');
      break;
    case 'manual':
      // A manual that is missing, or that no program could open, is told; never dropped.
      askHost('open_manual').then(
        (answer) => {
          if (answer && typeof answer.error === 'string') window.alert(answer.error);
        },
        (error) => window.alert(error && error.message ? error.message : String(error)),
      );
      break;
    case 'about':
      if (typeof host.show_about === 'function') {
        host.show_about().then((info) => showAbout(document, info)).catch(() => {});
      }
      break;
    default:
      break;
  }
}

function initApp() {
  const host = window.host;
  S.galleryEl = $('gallery');
  S.scrollEl = $('galleryScroll');
  gallery = createGallery(S, document, askHost, timers.requestAnimationFrame, (text) => status.setActivity(text));
  gallery.empty();
  // Once a scroll has ended, the host has the web process collect what its fetches left behind.
  const rest = createRestWatch({ timers, busy: () => S.thumbs.busy(), onRest: () => callHost('page_idle') });
  S.galleryEl.addEventListener('scroll', () => rest.moved(), { passive: true });
  menus.enableFor(host);

  const browse = $('browseBtn');
  if (typeof host.browse_folder !== 'function') browse.disabled = true;
  browse.addEventListener('click', async () => {
    let chosen = null;
    try {
      chosen = await host.browse_folder();
    } catch (error) {
      chosen = null;
    }
    if (typeof chosen === 'string' && chosen.trim() !== '') {
      $('folderPath').value = chosen;
      openFolder(chosen);
    }
  });
  for (const button of document.querySelectorAll('.layout-btn')) {
    button.addEventListener('click', () => {
      for (const other of document.querySelectorAll('.layout-btn')) other.classList.toggle('active', other === button);
      S.layout = button.dataset.layout;
      view.relayout();
    });
  }
  $('zoomSlider').addEventListener('input', (event) => {
    S.thumbWidth = parseInt(event.target.value, 10);
    $('zoomVal').textContent = String(S.thumbWidth);
    view.relayout();
  });
  window.addEventListener('focus', () => {
    if (S.images.length > 0) view.prefetch();
  });
  window.addEventListener('resize', () => view.relayout());

  window.requestAnimationFrame(async () => {
    let args = null;
    try {
      args = await host.get_startup_args();
    } catch (error) {
      return;
    }
    if (args && typeof args.folder === 'string' && args.folder !== '') {
      $('folderPath').value = args.folder;
      $('subfolders').checked = args.subfolders === true;
      openFolder(args.folder);
    }
  });
}

const handshake = createHandshake({
  hasHost: () => typeof window.host === 'object' && window.host !== null,
  initApp,
  setInterval: timers.setInterval,
  clearInterval: timers.clearInterval,
});

window.onMetadataBatch = onMetadataBatch;
window.setActivity = setActivity;
window.setWorkerStatus = setWorkerStatus;
window.onLoadingComplete = onLoadingComplete;
window.menuAction = menuAction;
window.openFolder = openFolder;
window.openCIM = corrupt.openCIM;
window.closeCIM = corrupt.closeCIM;
window.cimAction = corrupt.cimAction;
window.cimClickRow = corrupt.cimClickRow;
window.cimOpenViewer = corrupt.cimOpenViewer;
window.cimRegenThumb = corrupt.cimRegenThumb;
window.locationPainter = locationPainter;
window.keywordPainter = keywordPainter;
Object.assign(window, locationPainter.pageFunctions, keywordPainter.pageFunctions);

window.addEventListener('hostready', () => handshake.hostReady());
// Returns whether the Corrupt Image Manager is open: the keys are its own then.
const corruptManagerOpen = () => {
  const overlay = document.getElementById('cimOverlay');
  return Boolean(overlay && overlay.classList.contains('visible'));
};

// Makes the tool layer and gives its page functions their global names. A painter plugs in with
// toolLayer.tools.register('location' or 'keyword', {panel, activate, deactivate, apply,
// fillFromImage}) (see tool_controller.js).
function installToolLayer() {
  toolLayer = installTools(document, S, timers, console, corruptManagerOpen);
  const { tools } = toolLayer;
  tools.register('location', locationPainter);
  tools.register('keyword', keywordPainter);
  const removal = installRemoval(document, S, {
    tools,
    host: () => window.host,
    applyFilters: () => view.applyFilters(),
    timers,
    log: console,
  });
  Object.assign(window, {
    toggleToolbar: () => tools.toggleToolbar(),
    activateTool: (name) => tools.activate(name),
    deactivateTool: () => tools.deactivate(),
    toggleImageSelection: (idx) => tools.toggle(idx),
    clearToolSelection: () => tools.clearSelection(),
    selectAllImages: () => tools.selectAll(),
    updateSelectionVisuals: () => tools.refresh(),
    updateActionBar: () => tools.refresh(),
    toolApply: () => tools.apply(),
    toolCancel: () => tools.cancel(),
    _showApplyProgress: (text) => tools.showProgress(text),
    _hideApplyProgress: () => tools.hideProgress(),
    applyLocationPainter: () => locationPainter.apply([...S.selectedImages], tools),
    applyKeywordPainter: () => keywordPainter.apply([...S.selectedImages], tools),
    showTrashDialog: removal.showTrashDialog,
    cancelTrash: removal.cancelTrash,
    confirmTrash: removal.confirmTrash,
    onImagesDeleted: removal.onImagesDeleted,
    applyPersonalTag: removal.applyPersonalTag,
    togglePersonalFilter: removal.togglePersonalFilter,
    confirmPrivatePassword: removal.confirmPrivatePassword,
    cancelPrivatePassword: removal.cancelPrivatePassword,
    _updatePersonalToggleUI: removal.updatePersonalToggleUI,
    showToast: removal.showToast,
  });
}

const documentLoaded = () => {
  status = createStatusBar(document, timers);
  menus = wireMenuBar(document, menuAction);
  installToolLayer();
  document.body.append(locationPainter.panel, keywordPainter.panel);
  filters = wireFilterRow(document, S, () => view.applyFilters(), timers);
  handshake.documentReady();
};
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', documentLoaded, { once: true });
else documentLoaded();
handshake.start();
