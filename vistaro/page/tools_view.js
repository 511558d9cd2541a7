// The tool layer in the page: the toolbar, the floating action bar, the selection marks, the
// selection rectangle, the toolbar-button drag with its ghost and the notice of how an Apply went. The logic is the tool
// controller's; this file only draws and listens.

import { createToolController, isSelectAllKey } from './tool_controller.js';
import { OUTCOME_PLAIN_MS } from './tool_outcome.js';

// Returns the index of the photo card at or around `element`, or null (group headers are no cards).
function cardIndexOf(element) {
  const card = element && element.closest ? element.closest('[data-idx]') : null;
  if (!card) return null;
  const idx = Number(card.dataset.idx);
  return Number.isInteger(idx) && idx >= 0 ? idx : null;
}

// Installs the tool layer on `doc` over page state `S` and sets the gallery's card hooks
// (S.cardDecorator, S.cardClickInterceptor). `keysOwnedElsewhere()` says whether another window
// of the page (the Corrupt Image Manager) takes the keys now. Returns { tools (the controller:
// painters register there), decorateCard(card, idx) }.
export function installTools(doc, S, timers, log, keysOwnedElsewhere) {
  const $ = (id) => doc.getElementById(id);
  const toolbar = $('toolbar');
  const strip = $('toolbarStrip');
  const gallery = $('gallery');
  const bar = $('actionBar');
  const fill = $('actionProgressFill');
  const buttonOf = (name) => toolbar.querySelector(`[data-tool="${name}"]`);

  // The notice of the last Apply: one at a time; without failures it goes after a while, with
  // failures it stays until the user dismisses it or the next Apply replaces it.
  let outcome = null;
  let outcomeTimer = null;
  const hideOutcome = () => {
    if (outcomeTimer !== null) timers.clearTimeout(outcomeTimer);
    outcomeTimer = null;
    if (outcome) outcome.remove();
    outcome = null;
  };
  const showOutcome = (notice) => {
    hideOutcome();
    outcome = doc.createElement('div');
    outcome.id = 'toolOutcome';
    outcome.className = 'tool-outcome' + (notice.failed ? ' failed' : '');
    outcome.setAttribute('role', notice.failed ? 'alert' : 'status');
    const close = doc.createElement('button');
    close.className = 'tool-outcome-close';
    close.title = 'Dismiss';
    close.textContent = '×';
    close.addEventListener('click', hideOutcome);
    const text = doc.createElement('div');
    text.className = 'tool-outcome-text';
    text.textContent = notice.text;
    outcome.append(close, text);
    if (notice.failures.length > 0) {
      const list = doc.createElement('ul');
      list.className = 'tool-outcome-failures';
      for (const failure of notice.failures) {
        const item = doc.createElement('li');
        if (failure.name !== '') {
          const name = doc.createElement('b');
          name.textContent = failure.name;
          item.append(name, ': ');
        }
        item.append(failure.reason);
        list.appendChild(item);
      }
      outcome.appendChild(list);
    }
    doc.body.appendChild(outcome);
    if (!notice.failed) outcomeTimer = timers.setTimeout(hideOutcome, OUTCOME_PLAIN_MS);
  };

  const decorateCard = (card, idx) => {
    card.classList.toggle('tool-selected', S.selectedImages.has(idx));
  };

  const ui = {
    setToolActive(name, on) {
      const button = buttonOf(name);
      if (button) button.classList.toggle('active', on);
    },
    setCrosshair(on) { gallery.classList.toggle('tool-crosshair', on); },
    showPanel(panel, on) { panel.hidden = !on; },
    setToolbarVisible(on) {
      toolbar.classList.toggle('collapsed', !on);
      strip.classList.toggle('shown', !on);
    },
    renderSelection() {
      for (const card of S.visibleCards.values()) {
        const idx = cardIndexOf(card);
        if (idx !== null) decorateCard(card, idx);
      }
    },
    showActionBar(text) {
      if (text !== null) $('actionCount').textContent = text;
      bar.classList.toggle('visible', text !== null);
    },
    showProgress(text) {
      $('actionProgressText').textContent = text;
      bar.classList.add('busy');
    },
    setProgressFill(pct, animated) {
      fill.style.transition = animated ? 'width 0.3s' : 'none';
      fill.style.width = pct + '%';
      // Commit the width now, so the next one animates from it.
      if (!animated) void fill.offsetWidth;
    },
    hideProgress() { bar.classList.remove('busy'); },
    showOutcome,
  };
  const tools = createToolController(S, ui, timers, log);

  toolbar.classList.toggle('collapsed', !S.toolbarVisible);
  strip.classList.toggle('shown', !S.toolbarVisible);
  $('toolbarCollapse').addEventListener('click', () => tools.toggleToolbar());
  strip.addEventListener('click', () => tools.toggleToolbar());
  $('actionApply').addEventListener('click', () => tools.apply());
  $('actionCancel').addEventListener('click', () => tools.cancel());

  // The ghost of a toolbar-button drag and the card it hovers.
  let ghost = null;
  let overCard = null;
  let rectEl = null;
  // The button a press started on (the controller keeps the rest of the drag).
  let draggedTool = null;

  const setOverCard = (card) => {
    if (overCard === card) return;
    if (overCard) overCard.classList.remove('drag-over');
    overCard = card;
    if (overCard) overCard.classList.add('drag-over');
  };
  const dragMove = (event, name) => {
    if (!ghost) {
      ghost = doc.createElement('div');
      ghost.className = 'tool-drag-ghost';
      const icon = buttonOf(name).querySelector('svg');
      if (icon) ghost.appendChild(icon.cloneNode(true));
      doc.body.appendChild(ghost);
    }
    ghost.style.left = event.clientX + 12 + 'px';
    ghost.style.top = event.clientY + 12 + 'px';
    ghost.style.display = 'none';
    const under = doc.elementFromPoint(event.clientX, event.clientY);
    ghost.style.display = '';
    const card = under ? under.closest('[data-idx]') : null;
    setOverCard(card && cardIndexOf(card) !== null ? card : null);
  };
  const dragEnd = () => {
    const idx = overCard ? cardIndexOf(overCard) : null;
    if (ghost) ghost.remove();
    ghost = null;
    setOverCard(null);
    tools.buttonRelease(idx);
  };

  for (const button of toolbar.querySelectorAll('[data-tool]')) {
    const name = button.dataset.tool;
    button.addEventListener('mousedown', (event) => {
      if (event.button !== 0) return;
      draggedTool = name;
      tools.buttonPress(name, event.clientX, event.clientY);
    });
    button.addEventListener('click', () => tools.activate(name));
  }
  // The click that the release of a button drag produces never reaches a tool button.
  doc.addEventListener('click', (event) => {
    if (tools.consumeReleaseClick() && event.target.closest && event.target.closest('#toolbar [data-tool]')) {
      event.stopPropagation();
      event.preventDefault();
    }
  }, true);

  gallery.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    const slot = event.target.closest('[data-idx]');
    if ((slot && cardIndexOf(slot) === null) || event.target.closest('.group-header')) return;
    tools.areaPress(event.clientX, event.clientY);
  });
  doc.addEventListener('mousemove', (event) => {
    if (tools.buttonActive()) {
      const state = tools.buttonMove(event.clientX, event.clientY);
      if (state === 'drag') {
        event.preventDefault();
        dragMove(event, draggedTool);
      }
      return;
    }
    const rect = tools.areaMove(event.clientX, event.clientY);
    if (rect === null) return;
    event.preventDefault();
    if (!rectEl) {
      rectEl = doc.createElement('div');
      rectEl.className = 'selection-rect';
      doc.body.appendChild(rectEl);
    }
    rectEl.style.left = rect.left + 'px';
    rectEl.style.top = rect.top + 'px';
    rectEl.style.width = rect.width + 'px';
    rectEl.style.height = rect.height + 'px';
  });
  doc.addEventListener('mouseup', (event) => {
    if (tools.buttonActive()) {
      dragEnd();
      return;
    }
    if (rectEl) {
      rectEl.remove();
      rectEl = null;
    }
    const box = gallery.getBoundingClientRect();
    tools.areaRelease(event.clientX, event.clientY, { left: box.left, top: box.top, scrollTop: gallery.scrollTop });
  });
  // A press that may become a rectangle or a button drag selects no text.
  doc.addEventListener('selectstart', (event) => {
    if (tools.areaActive() || tools.buttonActive()) event.preventDefault();
  });
  doc.addEventListener('keydown', (event) => {
    if (!isSelectAllKey(event, S, keysOwnedElsewhere())) return;
    event.preventDefault();
    tools.selectAll();
  }, true);

  // The gallery marks every card it draws, and hands card clicks over while a tool is active.
  S.cardDecorator = decorateCard;
  S.cardClickInterceptor = (idx) => tools.cardClick(idx);

  return { tools, decorateCard };
}
