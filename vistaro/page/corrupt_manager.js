// The Corrupt Image Manager: a window over the page listing the photos registered as possibly
// corrupt (or every photo rated 1 star), with their previews, details and actions. Texts from
// files, the registry or the host are set as text; only the fixed placeholders are markup.

import { mergeScanHits, runAnalysis, runDeletion } from './corrupt_runs.js';
import {
  clearSelection, clickRow, createCorruptState, firstSelected, selectAll, selectedRecords, selectedRows, showList,
} from './corrupt_selection.js';
import {
  buttonStates, DECODER_LIBRARY, deletionQuestion, deletionStatus, infoLines, jpegOf, kestrinOutcome, listStatus,
  oneStarButton, progressView, rewriteFailureLine, rewriteOutcome, rowCells, scanStatus, THUMB_FAILED_MARK,
} from './corrupt_texts.js';

// The fixed markup of the preview boxes and the empty list.
const PLACEHOLDER = {
  thumb: 'EXIF<br>Thumbnail',
  quick: 'Quick<br>Preview',
  loading: 'Loading...',
  noThumb: 'No EXIF<br>thumbnail<br><small>Click to create</small>',
  noQuick: 'Cannot<br>decode',
  error: 'Error',
  regenerating: 'Regenerating...',
  empty: 'No corrupt images detected.<br>Images with 0&times;0 resolution are automatically tracked here.',
};

const COLUMNS = [
  ['File', 'File name'],
  ['Path', 'Folder path'],
  ['Size', 'File size on disk'],
  ['Dimensions', 'Image dimensions in pixels'],
  ['Exiftool', 'Exiftool read status'],
  ['SOI/EOI', 'JPEG SOI/EOI markers present'],
  ['Decoder', 'Decoder warnings from ' + DECODER_LIBRARY],
];

// The action buttons: [key of buttonStates, element id, action key, label, tooltip, look].
const ACTION_BUTTONS = [
  ['analyse', 'cimBtnAnalyse', 'analyse', 'Analyse', 'Analyse selected image: check markers, decode, exiftool', 'primary'],
  ['openPath', 'cimBtnOpenPath', 'open-path', 'Open path', 'Open containing folder in file explorer', ''],
  ['delete', 'cimBtnDelete', 'delete', 'Delete image(s)', 'Move image to Recycle Bin', 'danger'],
];
const REPAIR_BUTTONS = [
  ['repair-toolkit', 'JPEG Repair Toolkit', 'Run JPEG Repair Toolkit'],
  ['repair-ai-fix', 'AI Fix', 'Send image to AI for inpainting repair'],
  ['repair-ai-supersize', 'AI Supersize', 'AI upscale (e.g. thumbnail to full size)'],
];

// Makes the manager over `doc` and the page state `S` (its state goes to S.cim, its visibility to
// S.corruptManagerOpen). `getHost()` returns the host object or null; `ask(question)` is the page's
// confirmation box, `tell(text)` its alert. The window is built on first opening.
export function createCorruptManager({ doc, S, getHost, ask, tell }) {
  const state = createCorruptState();
  S.cim = state;
  const busy = { analysing: false, scanning: false, launching: false };
  let oneStarLoading = false;
  let openings = 0;       // bumped by every opening: answers of an earlier one are dropped
  let previewShown = 0;   // bumped by every preview reset or load: older preview answers are dropped
  let thumbClicks = false;
  let quickClicks = false;
  let ui = null;

  // Returns a new element with its properties and children.
  const make = (tag, props = {}, children = []) => {
    const element = doc.createElement(tag);
    for (const [key, value] of Object.entries(props)) {
      if (key === 'text') element.textContent = value;
      else if (key === 'className') element.className = value;
      else if (key === 'title') element.title = value;
      else if (key === 'id') element.id = value;
      else element.dataset[key] = value;
    }
    element.append(...children);
    return element;
  };

  const build = () => {
    const button = (id, action, label, title, look) => {
      const element = make('button', { id, className: look ? 'cim-btn ' + look : 'cim-btn', title, text: label, action });
      element.type = 'button';
      element.addEventListener('click', () => {
        if (!element.disabled) cimAction(action);
      });
      return element;
    };
    const close = make('button', { className: 'cim-close', title: 'Close', text: '×' });
    close.type = 'button';
    close.addEventListener('click', closeCIM);

    const head = make('tr', {}, COLUMNS.map(([name, title]) => make('th', { text: name, title })));
    const body = make('tbody', { id: 'cimTableBody' });
    const empty = make('div', { id: 'cimEmpty' });
    empty.innerHTML = PLACEHOLDER.empty;
    const checkPath = make('button', {
      id: 'cimBtnCheckPath', title: 'Scan the same folder as selected image for other corrupt photos',
      text: 'Check photos in path', action: 'check-path',
    });
    const oneStar = make('button', {
      id: 'cimBtnShow1Star', title: 'Show all 1-star rated images (not added to corrupt DB)',
      text: 'Show 1-star rated', action: 'show-1star',
    });
    for (const element of [checkPath, oneStar]) {
      element.type = 'button';
      element.addEventListener('click', () => {
        if (!element.disabled) cimAction(element.dataset.action);
      });
    }
    const fill = make('div', { id: 'cimProgressFill' });
    const progressText = make('span', { id: 'cimProgressText' });
    const progress = make('div', { id: 'cimProgress' }, [make('div', { className: 'cim-progress-bar' }, [fill]), progressText]);
    const status = make('div', { id: 'cimStatus', text: '0 images' });
    const left = make('div', { className: 'cim-left' }, [
      make('div', { className: 'cim-table-wrap' }, [make('table', { id: 'cimTable' }, [make('thead', {}, [head]), body]), empty]),
      make('div', { className: 'cim-path-row' }, [checkPath, oneStar]),
      progress,
      status,
    ]);

    const thumbBox = make('div', { id: 'cimThumbBox', className: 'cim-box' });
    const quickBox = make('div', { id: 'cimQuickBox', className: 'cim-box' });
    thumbBox.addEventListener('click', () => {
      if (thumbClicks) cimRegenThumb();
    });
    quickBox.addEventListener('click', () => {
      if (quickClicks) cimOpenViewer();
    });
    const info = make('div', { id: 'cimInfo' });
    const actions = {};
    const imageActions = make('div', { className: 'cim-section' }, [make('div', { className: 'cim-section-title', text: 'Image Actions' })]);
    for (const [key, id, action, label, title, look] of ACTION_BUTTONS) {
      actions[key] = button(id, action, label, title, look);
      imageActions.append(actions[key]);
    }
    actions.kestrin = button('cimBtnRepairBatch', 'repair-batch', 'Try Kestrin (internal tool)',
      'Launch Kestrin to repair selected images', '');
    const repair = make('div', { className: 'cim-section' }, [make('div', { className: 'cim-section-title', text: 'Repair Process' }), actions.kestrin]);
    for (const [action, label, title] of REPAIR_BUTTONS) {
      const element = make('button', { className: 'cim-btn', title, text: label, action });
      element.type = 'button';
      element.disabled = true;
      repair.append(element);
    }
    actions.checkPath = checkPath;
    const right = make('div', { className: 'cim-right' }, [
      make('div', { id: 'cimPreview' }, [thumbBox, quickBox]), info, imageActions, repair,
    ]);

    const overlay = make('div', { id: 'cimOverlay' }, [
      make('div', { className: 'cim-window' }, [
        make('div', { className: 'cim-titlebar' }, [make('h3', { className: 'cim-title', text: 'Corrupt Image Manager' }), close]),
        make('div', { className: 'cim-body' }, [left, right]),
      ]),
    ]);
    doc.body.appendChild(overlay);
    return { overlay, body, empty, status, progress, fill, progressText, thumbBox, quickBox, info, actions, oneStar };
  };

  const isOpen = () => ui !== null && ui.overlay.classList.contains('visible');
  const setStatus = (text) => {
    ui.status.textContent = text;
    ui.status.classList.remove('cim-status-failed');
  };

  const setMarkCell = (cell, mark) => {
    cell.textContent = mark.text;
    cell.className = mark.cls;
  };

  const renderTable = () => {
    const list = state.data;
    if (list.length === 0) {
      ui.body.replaceChildren();
      ui.empty.style.display = '';
      setStatus(listStatus(0, state.show1Star));
      return;
    }
    ui.empty.style.display = 'none';
    setStatus(listStatus(list.length, state.show1Star));
    const rows = list.map((record, index) => {
      const cells = rowCells(record);
      const text = (value) => make('td', { text: value, title: value });
      const marks = [cells.dimensions, cells.exiftool, cells.markers, cells.decoder].map((mark) => {
        const cell = make('td');
        setMarkCell(cell, mark);
        return cell;
      });
      const row = make('tr', {}, [text(cells.file), text(cells.path), make('td', { text: cells.size }), ...marks]);
      if (state.selected.has(index)) row.classList.add('selected');
      row.addEventListener('click', (event) => cimClickRow(event, index));
      return row;
    });
    ui.body.replaceChildren(...rows);
  };

  // Rewrites the four check cells of `record`'s row.
  const updateRow = (record) => {
    const row = ui.body.rows[state.data.indexOf(record)];
    if (!row) return;
    const cells = rowCells(record);
    [cells.dimensions, cells.exiftool, cells.markers, cells.decoder].forEach((mark, i) => setMarkCell(row.cells[3 + i], mark));
  };

  const updateHighlights = () => {
    Array.from(ui.body.rows).forEach((row, index) => row.classList.toggle('selected', state.selected.has(index)));
  };

  const setButtons = () => {
    const states = buttonStates(state.selected.size, busy);
    for (const [key, element] of Object.entries(ui.actions)) {
      element.disabled = states[key].disabled;
      element.textContent = states[key].label;
    }
  };

  const update1Star = () => {
    const look = oneStarButton(state.show1Star, oneStarLoading);
    ui.oneStar.textContent = look.label;
    ui.oneStar.disabled = look.disabled;
    ui.oneStar.classList.toggle('active', look.active);
  };

  const showProgress = (done, total) => {
    const view = progressView(done, total);
    ui.progress.classList.add('shown');
    ui.fill.style.width = view.width;
    ui.progressText.textContent = view.text;
  };
  const hideProgress = () => ui.progress.classList.remove('shown');

  const placeholder = (box, markup) => {
    const text = make('div', { className: 'cim-placeholder' });
    text.innerHTML = markup;
    box.replaceChildren(text);
  };
  const showImage = (box, b64) => {
    const image = make('img');
    image.src = 'data:image/jpeg;base64,' + b64;
    box.replaceChildren(image);
  };
  const showBoxError = (box, text) => {
    box.replaceChildren(make('div', { className: 'cim-box-error', text }));
  };

  const resetPreview = () => {
    previewShown += 1;
    placeholder(ui.thumbBox, PLACEHOLDER.thumb);
    placeholder(ui.quickBox, PLACEHOLDER.quick);
    ui.thumbBox.title = '';
    ui.quickBox.title = '';
    thumbClicks = false;
    quickClicks = false;
    ui.info.replaceChildren(make('div', { className: 'cim-info-empty', text: 'Select an image to see details' }));
  };

  const loadPreview = async (record) => {
    const shown = ++previewShown;
    placeholder(ui.thumbBox, PLACEHOLDER.loading);
    placeholder(ui.quickBox, PLACEHOLDER.loading);
    thumbClicks = false;
    quickClicks = false;
    const host = getHost();
    let answer;
    let failed = false;
    try {
      answer = await host.get_corrupt_preview(record.filepath);
    } catch (error) {
      failed = true;
    }
    // The answer only shows while its record is still the one the pane is about.
    if (shown !== previewShown || firstSelected(state) !== record) return;
    if (failed) {
      placeholder(ui.thumbBox, PLACEHOLDER.error);
      placeholder(ui.quickBox, PLACEHOLDER.error);
      return;
    }
    const thumb = jpegOf(answer, 'thumb_b64');
    if (thumb !== null) showImage(ui.thumbBox, thumb);
    else placeholder(ui.thumbBox, PLACEHOLDER.noThumb);
    const quick = jpegOf(answer, 'quick_b64');
    if (quick !== null) showImage(ui.quickBox, quick);
    else placeholder(ui.quickBox, PLACEHOLDER.noQuick);
    ui.thumbBox.title = 'Click to regenerate EXIF thumbnail';
    ui.quickBox.title = 'Click to open image';
    thumbClicks = true;
    quickClicks = true;
  };

  const updatePreviewForSelection = () => {
    const record = firstSelected(state);
    if (record === null) {
      resetPreview();
      return;
    }
    const lines = infoLines(record, state.selected.size).map((line) => make('div', { className: line.cls, text: line.text }));
    ui.info.replaceChildren(...lines);
    if (getHost()) loadPreview(record);
  };

  // Shows `list` in the mode given with nothing selected.
  const showAnew = (list, show1Star) => {
    showList(state, list, show1Star);
    resetPreview();
    setButtons();
    update1Star();
    renderTable();
  };

  async function openCIM() {
    if (ui === null) ui = build();
    const opening = ++openings;
    ui.overlay.classList.add('visible');
    S.corruptManagerOpen = true;
    showAnew(state.corruptData, false);
    const host = getHost();
    if (!host) return;
    let list = [];
    try {
      const answer = await host.get_corrupt_images();
      if (Array.isArray(answer)) list = answer;
    } catch (error) {
      list = [];
    }
    if (opening !== openings) return;
    state.corruptData = list;
    if (!state.show1Star) showAnew(list, false);
  }

  function closeCIM() {
    if (ui === null) return;
    ui.overlay.classList.remove('visible');
    S.corruptManagerOpen = false;
  }

  function cimClickRow(event, index) {
    if (index < 0 || index >= state.data.length) return;
    const keys = event ? { shift: !!event.shiftKey, ctrl: !!(event.ctrlKey || event.metaKey) } : {};
    clickRow(state, index, keys);
    updateHighlights();
    setButtons();
    updatePreviewForSelection();
  }

  const switchLists = async (host) => {
    if (state.show1Star) {
      showAnew(state.corruptData, false);
      return;
    }
    if (oneStarLoading) return;
    const opening = openings;
    oneStarLoading = true;
    update1Star();
    let answer;
    let failed = false;
    try {
      answer = await host.get_1star_images();
    } catch (error) {
      failed = true;
    }
    oneStarLoading = false;
    if (!failed && opening === openings && !state.show1Star) showAnew(Array.isArray(answer) ? answer : [], true);
    update1Star();
  };

  const analyse = async (host) => {
    const records = selectedRecords(state);
    busy.analysing = true;
    setButtons();
    showProgress(0, records.length);
    await runAnalysis({
      records,
      analyse: (record) => host.analyse_corrupt_image(record.filepath),
      isShown: (record) => state.data.includes(record),
      onMerged: updateRow,
      onProgress: showProgress,
    });
    busy.analysing = false;
    hideProgress();
    updatePreviewForSelection();
    setButtons();
  };

  // Shows the list anew after rows left it, with nothing selected.
  const afterRemoval = () => {
    clearSelection(state);
    resetPreview();
    setButtons();
    renderTable();
  };

  const remove = async (host) => {
    const records = selectedRecords(state);
    if (!ask(deletionQuestion(records))) return;
    const list = state.data;
    const { removed, failures } = await runDeletion({
      list,
      rows: selectedRows(state),
      trash: (record) => host.delete_corrupt_image(record.filepath),
      // Rows follow the list at once, so a click meanwhile never names a moved row.
      onRemoved: () => {
        if (list === state.data) afterRemoval();
      },
    });
    if (list !== state.data) return;
    afterRemoval();
    if (removed > 0 || failures.length > 0) setStatus(deletionStatus(list.length, removed, failures));
    ui.status.classList.toggle('cim-status-failed', failures.length > 0);
  };

  const handToKestrin = async (host) => {
    const paths = selectedRecords(state).map((record) => record.filepath);
    busy.launching = true;
    setButtons();
    let outcome;
    try {
      outcome = kestrinOutcome(await host.launch_kestrin(paths), paths.length, undefined);
    } catch (error) {
      outcome = kestrinOutcome(null, paths.length, error === undefined ? 'unknown error' : error);
    }
    busy.launching = false;
    setButtons();
    if (outcome.status !== undefined) setStatus(outcome.status);
    else tell(outcome.alert);
  };

  const scanFolder = async (host) => {
    const record = firstSelected(state);
    const list = state.data;
    busy.scanning = true;
    setButtons();
    try {
      const hits = await host.check_corrupt_in_path(record.filepath);
      if (Array.isArray(hits)) {
        const added = mergeScanHits(list, hits);
        if (list === state.data) {
          if (added > 0) renderTable();
          setStatus(scanStatus(list.length, added, hits.length));
        }
      }
    } catch (error) {
      // A failed scan changes nothing.
    }
    busy.scanning = false;
    setButtons();
  };

  async function cimAction(action) {
    const host = getHost();
    if (!host || ui === null) return;
    if (action === 'show-1star') {
      await switchLists(host);
      return;
    }
    if (state.selected.size === 0) return;
    switch (action) {
      case 'analyse':
        if (!busy.analysing) await analyse(host);
        break;
      case 'open-path':
        if (state.selected.size === 1) {
          try {
            await host.open_file_location(firstSelected(state).filepath);
          } catch (error) {
            // The file manager's answer is not shown.
          }
        }
        break;
      case 'delete':
        await remove(host);
        break;
      case 'repair-batch':
        if (!busy.launching) await handToKestrin(host);
        break;
      case 'check-path':
        if (!busy.scanning) await scanFolder(host);
        break;
      default:
        break;
    }
  }

  async function cimOpenViewer() {
    const host = getHost();
    const record = firstSelected(state);
    if (!host || record === null) return;
    try {
      await host.open_viewer_by_path(record.filepath);
    } catch (error) {
      // The viewer's answer is not shown.
    }
  }

  async function cimRegenThumb() {
    const host = getHost();
    const record = firstSelected(state);
    if (!host || record === null) return;
    placeholder(ui.thumbBox, PLACEHOLDER.regenerating);
    let answer;
    let failed = false;
    try {
      answer = await host.regenerate_exif_thumbnail(record.filepath);
    } catch (error) {
      failed = error || true;
    }
    if (firstSelected(state) !== record) return;
    const outcome = rewriteOutcome(answer, failed);
    ui.info.querySelector('.cim-info-rewrite')?.remove();
    if (outcome.image !== undefined) {
      showImage(ui.thumbBox, outcome.image);
      return;
    }
    // The box is too small for a reason: it says that it failed, the line under it says why.
    showBoxError(ui.thumbBox, THUMB_FAILED_MARK);
    ui.info.append(make('div', { className: 'cim-info-error cim-info-rewrite', text: rewriteFailureLine(outcome.error) }));
  }

  // Ctrl+A (Meta+A) while the window is open is the window's alone: it selects every row, and no
  // other part of the page sees the key.
  doc.defaultView.addEventListener('keydown', (event) => {
    if (!isOpen() || !(event.ctrlKey || event.metaKey) || (event.key !== 'a' && event.key !== 'A')) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (!selectAll(state)) return;
    updateHighlights();
    setButtons();
    updatePreviewForSelection();
  }, true);

  return { openCIM, closeCIM, cimAction, cimClickRow, cimOpenViewer, cimRegenThumb, isOpen };
}
