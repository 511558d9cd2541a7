// Pieces the painter panels share: elements made with their texts set as text, the floating
// panel with its header, suggestion lists under a field, and host calls that fail when the host
// lacks the method.

// How long a suggestion list stays after its field loses the focus, so that a press on one of
// its items is taken first.
export const SUGGESTIONS_BLUR_HIDE_MS = 150;

// Returns a new `tag` element of `doc` with the given id, class, text (set as text) and attributes.
export function makeElement(doc, tag, { id, className, text, attrs } = {}) {
  const element = doc.createElement(tag);
  if (id) element.id = id;
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  for (const [name, value] of Object.entries(attrs || {})) element.setAttribute(name, value);
  return element;
}

// Returns a text field of `doc` with browser autocompletion off.
export function makeTextField(doc, { id, className, placeholder }) {
  return makeElement(doc, 'input', {
    id, className, attrs: { type: 'text', placeholder, autocomplete: 'off', spellcheck: 'false' },
  });
}

// Returns a floating painter panel of `doc` with id `id` and header `title`, hidden.
export function makePanel(doc, id, title) {
  const panel = makeElement(doc, 'div', { id, className: 'painter-panel' });
  panel.appendChild(makeElement(doc, 'div', { className: 'painter-header', text: title }));
  return panel;
}

// Returns a section label of `doc`.
export function makeSectionLabel(doc, text) {
  return makeElement(doc, 'div', { className: 'painter-section', text });
}

// Fills the suggestion list `list` with `items` (texts, shown as text) and shows it, or hides it
// when there are none. A mouse press on an item calls `pick(item)`; the field keeps its focus.
export function showSuggestions(list, items, pick) {
  const doc = list.ownerDocument;
  list.replaceChildren(...items.map((item) => {
    const row = makeElement(doc, 'div', { className: 'suggestion-item', text: item });
    row.addEventListener('mousedown', (event) => {
      event.preventDefault();
      pick(item);
    });
    return row;
  }));
  list.classList.toggle('shown', items.length > 0);
}

// Hides the suggestion list `list` and forgets its items.
export function hideSuggestions(list) {
  list.classList.remove('shown');
  list.replaceChildren();
}

// Hides `list` 150 ms after `field` loses the focus (setTimeout from `timers`).
export function hideSuggestionsOnBlur(field, list, timers) {
  field.addEventListener('blur', () => {
    timers.setTimeout(() => hideSuggestions(list), SUGGESTIONS_BLUR_HIDE_MS);
  });
}

// Returns a promise of host method `name` called with `args` on the host `host()`; a host
// without the method rejects.
export function askHost(host, name, ...args) {
  const target = host();
  if (!target || typeof target[name] !== 'function') return Promise.reject(new Error('no host method ' + name));
  try {
    return Promise.resolve(target[name](...args));
  } catch (error) {
    return Promise.reject(error);
  }
}

// Returns a panel's openings: open() starts a new one and returns a check that stays true while
// that opening lasts (an answer asked for at opening is taken only then); close() ends it;
// isOpen() answers whether one lasts.
export function createOpenings() {
  let count = 0;
  let current = 0;  // number of the lasting opening; 0 while closed
  return {
    open() {
      count += 1;
      const mine = count;
      current = mine;
      return () => current === mine;
    },
    close() { current = 0; },
    isOpen: () => current !== 0,
  };
}
