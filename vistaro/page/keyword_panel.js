// The Keyword Painter's panel: six keyword slots with suggestions from the loaded photos'
// keywords, the add-or-replace choice, the copy from a photo and Apply. Every keyword is set as
// text.

import { KEYWORD_SLOTS, keywordSuggestions, keywordsFromRecord, selectedKeywords } from './keyword_rules.js';
import { paintJob } from './paint_apply.js';
import {
  askHost, createOpenings, hideSuggestions, hideSuggestionsOnBlur, makeElement, makePanel, makeTextField, showSuggestions,
} from './painter_dom.js';

// The mode choices: value and label.
const MODES = [
  ['append', 'Add to existing'],
  ['replace', 'Replace all'],
];

// Returns the Keyword Painter over page state `S` in document `doc`: {panel, activate(),
// deactivate(), apply(indices, tools), fillFromImage(idx)} and the page functions by name.
//   host: returns the host object; timers: {setTimeout, clearTimeout}; log: the page console.
export function createKeywordPainter({ doc, S, host, timers, log }) {
  let allKeywords = [];  // the loaded photos' keywords, most frequent first, while the panel is open
  const openings = createOpenings();

  const panel = makePanel(doc, 'keywordPanel', 'Keyword Painter');
  const inputs = [];
  const lists = [];
  for (let slot = 0; slot < KEYWORD_SLOTS; ++slot) {
    const wrap = makeElement(doc, 'div', { className: 'kw-slot', attrs: { 'data-slot': String(slot) } });
    const input = makeTextField(doc, { className: 'kw-input painter-input', placeholder: 'Keyword ' + (slot + 1) });
    const list = makeElement(doc, 'div', { id: 'kwSug' + slot, className: 'suggestion-list' });
    wrap.append(input, list);
    panel.appendChild(wrap);
    inputs.push(input);
    lists.push(list);
    input.addEventListener('input', () => onKwInput(input, slot));
    hideSuggestionsOnBlur(input, list, timers);
  }
  const modeRow = makeElement(doc, 'div', { className: 'kw-mode' });
  for (const [value, label] of MODES) {
    const choice = makeElement(doc, 'label');
    const radio = makeElement(doc, 'input', { attrs: { type: 'radio', name: 'kwMode', value } });
    radio.checked = value === S.keywordMode;
    radio.addEventListener('change', () => {
      if (radio.checked) S.keywordMode = value;
    });
    choice.append(radio, ' ' + label);
    modeRow.appendChild(choice);
  }
  panel.appendChild(modeRow);

  const slotTexts = () => inputs.map((input) => input.value);

  function onKwInput(input, slot) {
    const found = keywordSuggestions(allKeywords, slotTexts(), slot);
    if (found.length === 0) {
      hideSuggestions(lists[slot]);
      return;
    }
    showSuggestions(lists[slot], found, (keyword) => selectKw(slot, keyword));
  }

  function selectKw(slot, keyword) {
    inputs[slot].value = keyword;
    hideSuggestions(lists[slot]);
  }

  function showKeywordPanel() {
    panel.classList.add('shown');
    const lasting = openings.open();
    askHost(host, 'get_keyword_autocomplete').then((reply) => {
      if (!lasting()) return;
      const keywords = reply && Array.isArray(reply.keywords) ? reply.keywords : [];
      allKeywords = keywords.filter((keyword) => typeof keyword === 'string');
    }, () => {});
  }

  function hideKeywordPanel() {
    panel.classList.remove('shown');
    openings.close();
    for (let slot = 0; slot < KEYWORD_SLOTS; ++slot) {
      inputs[slot].value = '';
      hideSuggestions(lists[slot]);
    }
    allKeywords = [];
    S.keywordConfig = [];
  }

  function fillKeywordsFromImage(idx) {
    const record = S.metadata[idx];
    if (!record) return;
    keywordsFromRecord(record).forEach((keyword, slot) => {
      inputs[slot].value = keyword;
    });
  }

  // Apply: paints the slots' keywords onto `indices` in the current mode through `tools.run`;
  // nothing when every slot is blank.
  function applyKeywordPainter(indices, tools) {
    const keywords = selectedKeywords(slotTexts());
    if (keywords.length === 0) return;
    const list = [...indices];
    const mode = S.keywordMode;
    return tools.run(paintJob({
      S, what: 'keywords', label: 'Keyword', count: list.length, log,
      call: () => askHost(host, 'paint_keywords', list, keywords, mode),
    }));
  }

  return {
    panel,
    activate: showKeywordPanel,
    deactivate: hideKeywordPanel,
    apply: applyKeywordPainter,
    fillFromImage: fillKeywordsFromImage,
    // What the panel holds now, for the page's tests: {allKeywords}.
    held: () => ({ allKeywords }),
    pageFunctions: {
      showKeywordPanel,
      hideKeywordPanel,
      onKwInput,
      selectKw,
      _getSelectedKeywords: () => selectedKeywords(slotTexts()),
      fillKeywordsFromImage,
    },
  };
}
