// The Location Painter's panel: saved POIs, four place boxes with suggestions, the offline-POI
// field with its ghost completion, the copy from a photo and Apply. Every text from the host or
// a photo is set as text.

import {
  boxesEmptiedBy, comboItems, comboSuggestions, locationFromPoi, locationFromRecord, manualLocation, PLACE_BOXES,
  poiPlaceLine, predictionHint, savedPoiItems,
} from './location_rules.js';
import { paintJob } from './paint_apply.js';
import {
  askHost, createOpenings, hideSuggestions, hideSuggestionsOnBlur, makeElement, makePanel, makeSectionLabel, makeTextField,
  showSuggestions,
} from './painter_dom.js';
import { createPoiPrediction } from './poi_prediction.js';

const PLACEHOLDERS = {
  locCountry: 'Country...',
  locState: 'State/Province...',
  locCity: 'City...',
  locSublocation: 'Sublocation...',
};

// Returns the Location Painter over page state `S` in document `doc`: {panel, activate(),
// deactivate(), apply(indices, tools), fillFromImage(idx)} and the page functions by name.
//   host: returns the host object; timers: {setTimeout, clearTimeout}; log: the page console.
export function createLocationPainter({ doc, S, host, timers, log }) {
  let locData = null;          // the autocomplete reply while the panel is open, else null
  let poiPredictions = [];     // the latest offline POIs for the typed text
  let selectedPoi = null;      // {name, lat, lon} whose position a matching POI text takes, or null
  const openings = createOpenings();
  const poiNames = new WeakMap();  // saved-POI item -> its POI's name

  const panel = makePanel(doc, 'locationPanel', 'Location Painter');
  panel.appendChild(makeSectionLabel(doc, 'Saved POIs'));
  const search = makeTextField(doc, { id: 'poiSearch', className: 'painter-input', placeholder: 'Search POIs...' });
  const poiList = makeElement(doc, 'div', { id: 'poiList', className: 'poi-list' });
  panel.append(search, poiList);

  panel.appendChild(makeSectionLabel(doc, 'Or set location manually'));
  const boxes = {};
  const drops = {};
  for (const [id] of PLACE_BOXES) {
    const wrap = makeElement(doc, 'div', { className: 'combo-wrap' });
    boxes[id] = makeTextField(doc, { id, className: 'painter-input', placeholder: PLACEHOLDERS[id] });
    drops[id] = makeElement(doc, 'div', { id: id + '_drop', className: 'suggestion-list' });
    wrap.append(boxes[id], drops[id]);
    panel.appendChild(wrap);
  }

  panel.appendChild(makeSectionLabel(doc, 'Downloaded POIs'));
  const predictWrap = makeElement(doc, 'div', { className: 'predict-wrap' });
  const ghost = makeElement(doc, 'div', { id: 'poiPredictHint', className: 'predict-ghost' });
  const poiField = makeTextField(doc, { id: 'locDownloadedPoi', className: 'painter-input predict-input',
    placeholder: 'Search POI name...' });
  predictWrap.append(ghost, poiField);
  const info = makeElement(doc, 'div', { id: 'poiPredictInfo', className: 'predict-info' });
  panel.append(predictWrap, info);

  const fieldTexts = () => ({
    country: boxes.locCountry.value,
    state: boxes.locState.value,
    city: boxes.locCity.value,
    sublocation: boxes.locSublocation.value,
    poi: poiField.value,
  });
  const clearPoiMark = () => {
    for (const item of poiList.children) item.classList.remove('selected');
  };

  const prediction = createPoiPrediction({
    search: (query, country, city) => askHost(host, 'search_downloaded_pois', query, country, city),
    onPredictions(list) {
      poiPredictions = list;
      if (openings.isOpen()) updatePoiPredictHint();
    },
    timers,
  });

  // Rebuilds the location to paint from the fields as they stand.
  function updateManualLocationConfig() {
    S.locationConfig = manualLocation(fieldTexts(), selectedPoi);
  }

  // Lists the saved POIs that `filter` (trimmed, lower-cased) keeps.
  function populatePOIList(filter) {
    const items = savedPoiItems(locData, filter);
    if (items === null) {
      poiList.replaceChildren(makeElement(doc, 'div', { className: 'poi-empty', text: 'No saved POIs' }));
      return;
    }
    poiList.replaceChildren(...items.map((poi) => {
      const item = makeElement(doc, 'div', { className: 'poi-item' });
      const name = typeof poi.name === 'string' ? poi.name : '';
      item.append(makeElement(doc, 'div', { className: 'poi-name', text: name }),
        makeElement(doc, 'div', { className: 'poi-place', text: poiPlaceLine(poi) }));
      poiNames.set(item, name);
      item.addEventListener('click', () => selectLocPOI(name, item));
      return item;
    }));
  }

  function filterPOIList() {
    populatePOIList(search.value.trim().toLowerCase());
  }

  // Takes the first saved POI named exactly `name` as the location; `item` is the list item to
  // mark (the first item of that name when not given).
  function selectLocPOI(name, item = null) {
    const poi = locData && Array.isArray(locData.pois) ? locData.pois.find((p) => p && p.name === name) : undefined;
    if (!poi) return;
    S.locationConfig = locationFromPoi(poi);
    const marked = item || [...poiList.children].find((child) => poiNames.get(child) === name) || null;
    for (const child of poiList.children) child.classList.toggle('selected', child === marked);
    boxes.locCountry.value = S.locationConfig.country;
    boxes.locState.value = S.locationConfig.state;
    boxes.locCity.value = S.locationConfig.city;
    boxes.locSublocation.value = S.locationConfig.sublocation;
    prediction.cancel();
    poiField.value = '';
    ghost.textContent = '';
    info.textContent = '';
    selectedPoi = null;
  }

  function showComboDropdown(fieldId) {
    const suggestions = comboSuggestions(locData, fieldId, fieldTexts());
    showSuggestions(drops[fieldId], comboItems(suggestions, boxes[fieldId].value),
      (value) => selectComboItem(fieldId, value));
  }

  function selectComboItem(fieldId, value) {
    boxes[fieldId].value = value;
    hideSuggestions(drops[fieldId]);
    for (const emptied of boxesEmptiedBy(fieldId)) boxes[emptied].value = '';
    clearPoiMark();
    updateManualLocationConfig();
  }

  function onLocComboInput(fieldId) {
    showComboDropdown(fieldId);
    updateManualLocationConfig();
    clearPoiMark();
  }

  function onDownloadedPoiInput() {
    selectedPoi = null;
    info.textContent = '';
    const searching = prediction.input(poiField.value.trim(), boxes.locCountry.value.trim(), boxes.locCity.value.trim());
    if (!searching) {
      ghost.textContent = '';
      poiPredictions = [];
      updateManualLocationConfig();
      return;
    }
    clearPoiMark();
    updateManualLocationConfig();
  }

  function updatePoiPredictHint() {
    const hint = predictionHint(poiField.value, poiPredictions);
    ghost.textContent = hint.ghost;
    info.textContent = hint.info;
    selectedPoi = hint.selected;
    updateManualLocationConfig();
  }

  // Tab takes the selected prediction's full name; without one it moves the focus as usual.
  poiField.addEventListener('keydown', (event) => {
    if (event.key !== 'Tab' || event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return;
    if (selectedPoi === null) return;
    event.preventDefault();
    poiField.value = selectedPoi.name;
    ghost.textContent = '';
    updateManualLocationConfig();
  });
  poiField.addEventListener('input', onDownloadedPoiInput);
  search.addEventListener('input', filterPOIList);
  for (const [id] of PLACE_BOXES) {
    boxes[id].addEventListener('focus', () => showComboDropdown(id));
    boxes[id].addEventListener('input', () => onLocComboInput(id));
    hideSuggestionsOnBlur(boxes[id], drops[id], timers);
  }

  function showLocationPanel() {
    panel.classList.add('shown');
    const lasting = openings.open();
    askHost(host, 'get_location_autocomplete').then((reply) => {
      if (!lasting() || !reply || typeof reply !== 'object') return;
      locData = reply;
      populatePOIList('');
    }, () => {});
  }

  function hideLocationPanel() {
    panel.classList.remove('shown');
    openings.close();
    locData = null;
    S.locationConfig = null;
    selectedPoi = null;
    poiPredictions = [];
    prediction.cancel();
    for (const [id] of PLACE_BOXES) {
      boxes[id].value = '';
      hideSuggestions(drops[id]);
    }
    poiField.value = '';
    ghost.textContent = '';
    info.textContent = '';
  }

  function fillLocationFromImage(idx) {
    const record = S.metadata[idx];
    if (!record) return;
    const copy = locationFromRecord(record);
    boxes.locCountry.value = copy.fields.country;
    boxes.locState.value = copy.fields.state;
    boxes.locCity.value = copy.fields.city;
    boxes.locSublocation.value = copy.fields.sublocation;
    prediction.cancel();
    poiField.value = copy.fields.poi;
    ghost.textContent = '';
    info.textContent = '';
    selectedPoi = copy.selected;
    S.locationConfig = copy.config;
    clearPoiMark();
  }

  // Apply: paints S.locationConfig onto `indices` through `tools.run`; nothing without a location.
  function applyLocationPainter(indices, tools) {
    const location = S.locationConfig;
    if (location === null) return;
    const list = [...indices];
    return tools.run(paintJob({
      S, what: 'location', label: 'Location', count: list.length, log,
      call: () => askHost(host, 'paint_location', list, location),
    }));
  }

  return {
    panel,
    activate: showLocationPanel,
    deactivate: hideLocationPanel,
    apply: applyLocationPainter,
    fillFromImage: fillLocationFromImage,
    // What the panel holds now, for the page's tests: {locData, poiPredictions, selectedPoi}.
    held: () => ({ locData, poiPredictions, selectedPoi }),
    pageFunctions: {
      showLocationPanel,
      hideLocationPanel,
      filterPOIList,
      _populatePOIList: populatePOIList,
      selectLocPOI: (name) => selectLocPOI(name),
      _getComboSuggestions: (fieldId) => comboSuggestions(locData, fieldId, fieldTexts()),
      onLocComboInput,
      onLocComboFocus: showComboDropdown,
      _showComboDropdown: showComboDropdown,
      _selectComboItem: selectComboItem,
      _updateManualLocationConfig: updateManualLocationConfig,
      onDownloadedPoiInput,
      _updatePoiPredictHint: updatePoiPredictHint,
      fillLocationFromImage,
    },
  };
}
