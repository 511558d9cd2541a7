// The viewer panel's editing and tools: the stars, the seven fields and Save, the status line and
// the toast, copying to the clipboard, "Get location", "Get AI analysis", the AI-skip switch, the
// custom POI suggestions, the poll that brings in the photo's re-read record, and the panel
// following the slideshow.
//
// The panel always names the image whose values it shows (`V._panelIdx`): every request it makes
// is for that image, and a reply for another image never fills it. The fields the user has typed
// in (`V._touched`) are never overwritten by the refresh poll, and a save waits until the panel
// holds a record read from the photo, so a save never clears values the page never showed. A save
// sends only the user's edits: a field whose text differs from what it was filled with, and the
// keywords with the list they were shown from; the host applies them to what the photo holds
// when it writes, so what another program wrote meanwhile stays.

import { createAiWatch } from './viewer_ai_watch.js';
import {
  fieldValues, folderOf, gpsText, keywordsToSend, matchingPOIs, poiPlace, resolutionText,
} from './viewer_fields.js';

export const REFRESH_FIRST_MS = 1500;  // the first look for the re-read record
export const REFRESH_NEXT_MS = 500;    // the later looks, while the width or the date is missing
export const REFRESH_MAX_POLLS = 20;
const STATUS_PLAIN_MS = 3000;          // a plain line stays this long before it fades; an error stays
const STATUS_FADE_MS = 500;
const TOAST_SHOW_MS = 1500;
const TOAST_FADE_MS = 300;

// The ids of the fields a save sends.
const EDITED_FIELDS = ['fPOI', 'fCountry', 'fState', 'fCity', 'fSublocation', 'fDesc', 'fKeywords'];

export const TEXTS = Object.freeze({
  saving: 'Saving...',
  saved: 'Saved',
  waitingForRecord: "Waiting for the photo's metadata before saving...",
  geocoding: 'Running geocoding...',
  geocoded: 'Location updated',
  aiRunning: 'Running AI analysis (this may take ~60s)...',
  aiComplete: 'AI analysis complete',
  skipping: 'Marking as AI-skipped...',
  unskipping: 'Removing AI-skip marker...',
  skipped: 'AI will always skip this image',
  unskipped: 'AI-skip removed',
  skipFailed: 'The AI-skip marker could not be changed',
  ratingNotSaved: 'Rating not saved',
  poiSelected: 'Custom POI selected — press Save to apply',
  errorCopied: 'Error copied to clipboard',
  fullPathCopied: 'Full path copied',
  folderPathCopied: 'Folder path copied',
});

const TOAST_STYLE = 'position:fixed;top:24px;left:50%;transform:translateX(-50%);'
  + 'padding:8px 20px;background:rgba(40,40,60,0.92);color:rgba(255,255,255,0.9);'
  + 'font-size:13px;border-radius:8px;z-index:100;pointer-events:none;'
  + 'box-shadow:0 4px 16px rgba(0,0,0,0.4);opacity:0;transition:opacity 0.25s;';
const SUGGESTION_STYLE = 'padding:6px 10px;cursor:pointer;font-size:12px;color:rgba(255,255,255,0.85);'
  + 'border-bottom:1px solid rgba(255,255,255,0.08)';
const SUGGESTION_PLACE_STYLE = 'color:rgba(255,255,255,0.4);margin-left:8px';
const PILL_STYLE = 'padding:2px 8px;border-radius:10px;background:rgba(255,255,255,0.12);'
  + 'color:rgba(255,255,255,0.85);font-size:12px';

// Wires the panel of the viewer page in `doc` (window `win`) to state `V`. `apiFor(currentIdx)`
// makes a request object ({get, post}, never rejecting) naming the index `currentIdx()` returns.
// Returns {followSlide(reply)}, which refills the panel for a slide the slideshow has shown.
export function wireEditing({ V, doc, win, timers, apiFor }) {
  const $ = (id) => doc.getElementById(id);
  const api = apiFor(() => V._panelIdx);
  const panel = doc.querySelector('.info-panel');
  const saveButton = $('saveBtn');
  const statusLine = $('statusMsg');
  const geocodeButton = $('btnGeocode');
  const aiButton = $('btnAI');
  const poiField = $('fPOI');
  const dropdown = $('poiDropdown');
  const fileRow = $('fileName') || doc.querySelector('[title="Click to copy full path"]');
  const pathRow = $('filePath') || doc.querySelector('[title="Click to copy folder path"]');
  const valueOf = (id) => ($(id) ? $(id).value.trim() : '');
  // The resolution and the date: the first two values inside the panel's rows.
  const [resolutionValue, dateValue] = doc.querySelectorAll('.row .val');

  let statusIsError = false;
  let statusText = '';
  let aiWatch = null;
  let pollTimer = null;

  // ---- status line, toast, clipboard -------------------------------------------------------

  function setStatus(msg, isErr = false) {
    if (!statusLine) return;
    statusText = msg;
    statusIsError = isErr;
    statusLine.textContent = msg;
    statusLine.style.color = isErr ? '#ff6b6b' : 'rgba(255,255,255,0.5)';
    statusLine.style.cursor = isErr ? 'pointer' : 'default';
    if (isErr) statusLine.title = 'Click to copy error';
    else statusLine.removeAttribute('title');
    statusLine.style.transition = '';
    statusLine.style.opacity = '1';
    if (V._statusTimer !== null) timers.clearTimeout(V._statusTimer);
    V._statusTimer = null;
    // An error stays until another line takes its place: the user reads it, or clicks to copy it.
    if (isErr) return;
    V._statusTimer = timers.setTimeout(() => {
      statusLine.style.transition = 'opacity 0.5s';
      statusLine.style.opacity = '0';
      V._statusTimer = timers.setTimeout(() => {
        statusLine.style.transition = '';
        V._statusTimer = null;
      }, STATUS_FADE_MS);
    }, STATUS_PLAIN_MS);
  }

  function showToast(msg) {
    const toast = doc.createElement('div');
    toast.style.cssText = TOAST_STYLE;
    toast.textContent = msg;
    doc.body.appendChild(toast);
    win.requestAnimationFrame(() => { toast.style.opacity = '1'; });
    timers.setTimeout(() => {
      toast.style.opacity = '0';
      timers.setTimeout(() => toast.remove(), TOAST_FADE_MS);
    }, TOAST_SHOW_MS);
  }

  function copyFallback(text, msg) {
    const area = doc.createElement('textarea');
    area.value = text;
    area.style.position = 'fixed';
    area.style.left = '-9999px';
    doc.body.appendChild(area);
    area.select();
    try {
      doc.execCommand('copy');
    } catch (failure) {
      // Nothing else to try; the toast still tells what was meant.
    }
    area.remove();
    showToast(msg);
    setStatus(msg);
  }

  function copyText(text, msg) {
    const clipboard = win.navigator && win.navigator.clipboard;
    if (clipboard && typeof clipboard.writeText === 'function') {
      clipboard.writeText(text).then(() => {
        showToast(msg);
        setStatus(msg);
      }, () => copyFallback(text, msg));
    } else {
      copyFallback(text, msg);
    }
  }

  // ---- filling the panel -------------------------------------------------------------------

  function paintStars(rating) {
    for (const star of doc.querySelectorAll('#stars .s')) {
      star.classList.toggle('on', Number(star.dataset.r) <= rating);
    }
  }

  function showPeople(persons) {
    const row = $('personsRow');
    if (!row) return;
    const names = Array.isArray(persons) ? persons.filter((name) => name) : [];
    if (names.length === 0) {
      row.style.display = 'none';
      return;
    }
    const label = doc.createElement('span');
    label.className = 'lbl';
    label.style.width = '100%';
    label.textContent = 'People';
    const pills = names.map((name) => {
      const pill = doc.createElement('span');
      pill.style.cssText = PILL_STYLE;
      pill.textContent = String(name);
      return pill;
    });
    row.replaceChildren(label, ...pills);
    row.style.display = 'flex';
  }

  // Fills the field `id` with `value`, as the photo holds it now: untouched, and what an edit is
  // compared with.
  function fillField(id, value) {
    if ($(id)) $(id).value = value;
    V._touched.delete(id);
    V._loadedFields[id] = $(id) ? $(id).value : value;
  }

  // Fills the panel from `info` (an image_info record): the fields not in `skip`, people, stars
  // and a known position. The fields it fills show the record now, so they count as untouched;
  // the record's keyword list becomes the one the keyword text is compared with.
  function refreshFields(info, skip = new Set()) {
    const values = fieldValues(info, skip);
    for (const [id, value] of Object.entries(values)) fillField(id, value);
    if ('fKeywords' in values) V._loadedKeywords = Array.isArray(info.keywords) ? [...info.keywords] : [];
    showPeople(info.persons);
    paintStars(Number(info.rating) || 0);
    const gps = gpsText(info.gps_lat, info.gps_lon);
    if (gps !== null && $('gpsVal')) $('gpsVal').textContent = gps;
  }

  // Takes the text of every field not filled from a record yet (the page was built with it) as
  // what an edit is compared with.
  function rememberShownFields() {
    for (const id of EDITED_FIELDS) {
      if ($(id) && !Object.prototype.hasOwnProperty.call(V._loadedFields, id)) V._loadedFields[id] = $(id).value;
    }
  }

  const panelReady = () => V._panelRead && V._loadedKeywords !== null;

  function markRead() {
    V._panelRead = true;
    if (V._saveWaiting && panelReady()) {
      V._saveWaiting = false;
      saveEdits();
    }
  }

  // ---- the refresh poll --------------------------------------------------------------------

  function startRefreshPoll(delay) {
    if (pollTimer !== null) timers.clearTimeout(pollTimer);
    V._pollCount = 0;
    pollTimer = timers.setTimeout(check, delay);
  }

  function endRefreshPoll(failure) {
    pollTimer = null;
    if (failure === null) {
      if (V._loadedKeywords !== null) markRead();
      return;
    }
    if (V._saveWaiting) {
      V._saveWaiting = false;
      setStatus(failure, true);
    }
  }

  async function check() {
    pollTimer = null;
    V._pollCount += 1;
    if (V._pollCount > REFRESH_MAX_POLLS) {
      endRefreshPoll(null);
      return;
    }
    const idx = V._panelIdx;
    const info = await api.get('get_info');
    if (idx !== V._panelIdx) return;  // the panel shows another image, with its own poll
    if (!info || info.error) {
      endRefreshPoll(info && info.error ? String(info.error) : 'No reply');
      return;
    }
    const resolution = resolutionText(info.w, info.h);
    if (resolution !== null && V._origW === 0 && resolutionValue) resolutionValue.textContent = resolution;
    if (info.date && V._origDate === '' && dateValue) dateValue.textContent = String(info.date);
    refreshFields(info, V._touched);
    if (Number(info.w) > 0) markRead();
    if ((!Number(info.w) || !info.date) && V._pollCount < REFRESH_MAX_POLLS) {
      pollTimer = timers.setTimeout(check, REFRESH_NEXT_MS);
    } else {
      endRefreshPoll(null);
    }
  }

  // ---- rating, saving ----------------------------------------------------------------------

  // The rating the last click showed, so an older click's late failure leaves a newer one alone.
  let ratingShown = null;

  // Shows the clicked rating at once; a write the host does not confirm puts the stars back and
  // shows why, unless another photo or a newer click has taken the stars meanwhile.
  async function setRating(r) {
    const lit = doc.querySelectorAll('#stars .s.on').length;
    const rating = lit === r ? 0 : r;
    const idx = V._panelIdx;
    paintStars(rating);
    ratingShown = rating;
    const reply = await api.get('set_rating', { rating });
    if (reply.ok === true) return;
    if (idx !== V._panelIdx || ratingShown !== rating) return;
    paintStars(lit);
    ratingShown = lit;
    setStatus(reply.error ? String(reply.error) : TEXTS.ratingNotSaved, true);
  }

  function showSaveButton(shown) {
    if (saveButton) saveButton.classList.toggle('visible', shown);
  }

  function saveEdits() {
    if (!V._dirty) return;
    if (!panelReady()) {
      V._saveWaiting = true;
      setStatus(TEXTS.waitingForRecord);
      if (pollTimer === null) startRefreshPoll(0);
      return;
    }
    V._dirty = false;
    V._saving = true;
    showSaveButton(false);
    setStatus(TEXTS.saving);
    const idx = V._panelIdx;
    // Only what the user changed is sent, as trimmed text; a field as it was filled goes as null
    // and the host leaves it as the photo holds it now. The keywords go with the list they were
    // shown from, so the host adds and removes just what the user did.
    const edited = (id) => Boolean($(id)) && $(id).value !== (V._loadedFields[id] ?? '');
    const sent = (id) => (edited(id) ? valueOf(id) : null);
    const keywordsEdited = edited('fKeywords');
    const shownKeywords = [...V._loadedKeywords];
    const body = {
      poi: sent('fPOI'),
      country: sent('fCountry'),
      state: sent('fState'),
      city: sent('fCity'),
      sublocation: sent('fSublocation'),
      description: sent('fDesc'),
      keywords: keywordsEdited ? keywordsToSend(valueOf('fKeywords'), shownKeywords) : null,
      keywords_shown: keywordsEdited ? shownKeywords : null,
    };
    const sentText = {};
    for (const id of EDITED_FIELDS) {
      if ($(id)) sentText[id] = $(id).value;
    }
    api.post('save_fields', body).then((reply) => {
      V._saving = false;
      if (reply.error) {
        setStatus(String(reply.error), true);
        // The edits are still in the fields: they stay marked as unsaved.
        if (idx === V._panelIdx) {
          V._dirty = true;
          showSaveButton(true);
        }
        return;
      }
      setStatus(TEXTS.saved);
      if (idx !== V._panelIdx) return;
      // The reply is the photo's record after the save: each field still holding what was sent
      // shows what the photo holds now (another program's keywords included); a field typed in
      // meanwhile keeps the typing, compared with what was sent.
      const now = Array.isArray(reply.keywords) ? fieldValues(reply) : {};
      for (const [id, text] of Object.entries(sentText)) {
        if ($(id).value !== text) {
          V._loadedFields[id] = text;
          continue;
        }
        if (id in now) fillField(id, now[id]);
        else fillField(id, text);
        if (id === 'fKeywords') V._loadedKeywords = 'fKeywords' in now ? [...reply.keywords] : shownKeywords;
      }
    });
  }

  // ---- geocoding and AI --------------------------------------------------------------------

  async function runGeocode() {
    if (geocodeButton) geocodeButton.disabled = true;
    setStatus(TEXTS.geocoding);
    const idx = V._panelIdx;
    const reply = await api.get('run_geocode');
    if (geocodeButton) geocodeButton.disabled = false;
    if (reply.error) {
      setStatus(String(reply.error), true);
      return;
    }
    setStatus(TEXTS.geocoded);
    if (idx === V._panelIdx) refreshFields(reply);
  }

  function runAI() {
    if (aiWatch !== null && aiWatch.watching()) return;
    if (aiButton) aiButton.disabled = true;
    setStatus(TEXTS.aiRunning);
    const idx = V._panelIdx;
    aiWatch = createAiWatch({
      api: apiFor(() => idx),
      timers,
      done(record) {
        if (aiButton) aiButton.disabled = false;
        setStatus(TEXTS.aiComplete);
        if (idx === V._panelIdx) refreshFields(record);
      },
      failed(text) {
        if (aiButton) aiButton.disabled = false;
        setStatus(text, true);
      },
    });
    aiWatch.start();
  }

  // ---- the AI-skip switch ------------------------------------------------------------------

  function updateToggleUI() {
    const toggle = $('skipToggle');
    const knob = $('skipKnob');
    if (toggle) toggle.style.background = V._skipState ? '#3a7bd5' : '#555';
    if (knob) knob.style.left = V._skipState ? '18px' : '2px';
  }

  async function loadSkipState() {
    const idx = V._panelIdx;
    const reply = await api.get('check_skip_ai');
    if (idx !== V._panelIdx || !('skipped' in reply)) return;
    V._skipState = Boolean(reply.skipped);
    updateToggleUI();
  }

  async function toggleSkipAI() {
    const idx = V._panelIdx;
    const on = !V._skipState;
    V._skipState = on;
    updateToggleUI();
    setStatus(on ? TEXTS.skipping : TEXTS.unskipping);
    const reply = await api.get('toggle_skip_ai', { skip: on ? '1' : '0' });
    const failure = reply.error ? String(reply.error) : reply.ok === false ? TEXTS.skipFailed : null;
    if (failure !== null) {
      // The marker is as it was: so is the switch.
      if (idx === V._panelIdx && V._skipState === on) {
        V._skipState = !on;
        updateToggleUI();
      }
      setStatus(failure, true);
      return;
    }
    setStatus(V._skipState ? TEXTS.skipped : TEXTS.unskipped);
  }

  // ---- custom POI suggestions --------------------------------------------------------------

  function hideSuggestions() {
    if (dropdown) dropdown.style.display = 'none';
  }

  function selectCustomPOI(poi) {
    hideSuggestions();
    const values = {
      fPOI: poi.name, fCountry: poi.country, fState: poi.state, fCity: poi.city, fSublocation: poi.sublocation,
    };
    for (const [id, value] of Object.entries(values)) {
      if (!$(id)) continue;
      $(id).value = value ? String(value) : '';
      V._touched.add(id);
    }
    V._dirty = true;
    showSaveButton(true);
    setStatus(TEXTS.poiSelected);
  }

  function suggestionItem(poi) {
    const item = doc.createElement('div');
    item.style.cssText = SUGGESTION_STYLE;
    const name = doc.createElement('b');
    name.textContent = String(poi.name);
    item.appendChild(name);
    const place = poiPlace(poi);
    if (place !== '') {
      const span = doc.createElement('span');
      span.style.cssText = SUGGESTION_PLACE_STYLE;
      span.textContent = place;
      item.appendChild(span);
    }
    item.addEventListener('mouseenter', () => { item.style.background = 'rgba(255,255,255,0.1)'; });
    item.addEventListener('mouseleave', () => { item.style.background = 'none'; });
    item.addEventListener('mousedown', (event) => {
      event.preventDefault();
      selectCustomPOI(poi);
    });
    return item;
  }

  function onPOIInput() {
    if (!poiField || !dropdown) return;
    const matches = matchingPOIs(V._customPOIs, poiField.value);
    if (matches.length === 0) {
      hideSuggestions();
      return;
    }
    dropdown.replaceChildren(...matches.map(suggestionItem));
    dropdown.style.display = 'block';
  }

  // ---- following the slideshow -------------------------------------------------------------

  function followSlide(info) {
    V._panelIdx = info.idx;
    V._touched.clear();
    V._dirty = false;
    V._saveWaiting = false;
    showSaveButton(false);
    const path = info.path ? String(info.path) : '';
    V._filePath = path;
    V._folderPath = folderOf(path);
    if (fileRow) fileRow.textContent = info.name ? String(info.name) : '';
    if (pathRow) pathRow.textContent = path;
    V._origW = Number(info.w) || 0;
    V._origDate = info.date ? String(info.date) : '';
    if (resolutionValue) resolutionValue.textContent = `${V._origW} x ${Number(info.h) || 0} px`;
    if (dateValue) dateValue.textContent = V._origDate;
    if ($('gpsVal')) $('gpsVal').textContent = gpsText(info.gps_lat, info.gps_lon) ?? 'Not available';
    V._loadedFields = {};
    refreshFields(info);
    rememberShownFields();
    if (!Array.isArray(info.persons) || info.persons.length === 0) showPeople([]);
    V._panelRead = V._origW > 0;
    V._skipState = false;
    updateToggleUI();
    loadSkipState();
    if (!V._panelRead) startRefreshPoll(REFRESH_NEXT_MS);
  }

  // ---- wiring and start --------------------------------------------------------------------

  for (const star of doc.querySelectorAll('#stars .s')) {
    star.addEventListener('click', () => setRating(Number(star.dataset.r)));
  }
  if (saveButton) saveButton.addEventListener('click', () => saveEdits());
  if (geocodeButton) geocodeButton.addEventListener('click', () => runGeocode());
  if (aiButton) aiButton.addEventListener('click', () => runAI());
  if ($('skipToggle')) $('skipToggle').addEventListener('click', () => toggleSkipAI());
  if (statusLine) {
    statusLine.addEventListener('click', () => {
      if (statusIsError) copyText(statusText, TEXTS.errorCopied);
    });
  }
  if (fileRow) fileRow.addEventListener('click', () => copyText(V._filePath, TEXTS.fullPathCopied));
  if (pathRow) pathRow.addEventListener('click', () => copyText(V._folderPath, TEXTS.folderPathCopied));
  if (poiField) {
    poiField.addEventListener('input', onPOIInput);
    poiField.addEventListener('focus', onPOIInput);
  }
  doc.addEventListener('click', (event) => {
    if (event.target !== poiField) hideSuggestions();
  });

  rememberShownFields();
  if (V._filePath === '' && pathRow) V._filePath = pathRow.textContent;
  if (V._folderPath === '') V._folderPath = folderOf(V._filePath);
  if (panel) panel.classList.add('visible');
  loadSkipState();
  startRefreshPoll(REFRESH_FIRST_MS);

  return { followSlide, setStatus, copyText };
}
