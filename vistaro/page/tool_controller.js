// The tool layer's logic: which tool is active, the selection, area selection over the computed
// positions, the toolbar-button drag that copies a photo's values into a painter, and the action
// bar's Apply with its progress. No DOM access: the page passes a `ui` object that draws.
//
// Tools plug in through `register(name, tool)`; a tool is
//   { panel,                  the element shown while the tool is active, or null
//     activate(),             called after the tool became active (optional)
//     deactivate(),           called when it ends; a panel clears its own inputs here (optional)
//     apply(indices, tools),  Apply with the selection as a list (required)
//     fillFromImage(idx) }    a toolbar-button drag dropped on photo `idx` (optional)
// and ends its work through `tools.run(...)`, which shows the progress, calls the host, tells the
// user how it went and ends the tool when the host answers or fails.

import { leftDeadZone, photosInRect, rectBetween, selectionCountText } from './tool_geometry.js';
import { callFailedNotice } from './tool_outcome.js';

export const TOOL_NAMES = ['location', 'keyword', 'trash', 'personal'];
export const DEFAULT_PROGRESS_TEXT = 'Processing...';
// The progress fill: 30 % at once, 70 % this long later; it never advances further.
export const PROGRESS_FIRST_PCT = 30;
export const PROGRESS_SECOND_PCT = 70;
export const PROGRESS_STEP_MS = 500;

// Returns whether a key-down ({key, ctrlKey, metaKey}) is the select-all key that the tools take:
// Ctrl or Cmd with "a", while a tool is active and no other window of the page owns the keys.
export function isSelectAllKey(event, S, keysOwnedElsewhere) {
  return Boolean(S.activeTool) && !keysOwnedElsewhere && (event.ctrlKey || event.metaKey) &&
    typeof event.key === 'string' && event.key.toLowerCase() === 'a';
}

// Returns the one-shot guard of a toolbar-button drag: arm() when a drag ends; the click that
// this release produces (dispatched in the same task as the release) consumes it; a release that
// produces no click disarms it when the task is over, so a later click is never swallowed.
export function createReleaseClickGuard(timers) {
  let armed = false;
  let timer = null;
  const disarm = () => {
    armed = false;
    if (timer !== null) {
      timers.clearTimeout(timer);
      timer = null;
    }
  };
  return {
    arm() {
      disarm();
      armed = true;
      timer = timers.setTimeout(() => {
        timer = null;
        armed = false;
      }, 0);
    },
    // Returns true once for the click of the release that armed the guard.
    consume() {
      const was = armed;
      disarm();
      return was;
    },
    armed: () => armed,
  };
}

// Returns the tool controller over page state `S`.
//   ui: { setToolActive(name, on), setCrosshair(on), showPanel(panel, on), setToolbarVisible(on),
//         renderSelection(), showActionBar(text or null), showProgress(text), setProgressFill(pct,
//         animated), hideProgress(), showOutcome(notice) (tool_outcome.js) }
//   timers: { setTimeout, clearTimeout }; log: { error(...), warn(...) } (the page console)
export function createToolController(S, ui, timers, log) {
  const tools = new Map();
  const guard = createReleaseClickGuard(timers);
  let progressTimer = null;
  // Area selection: where it started ({x, y} or null), whether the rectangle shows, and whether an
  // area selection happened since the last press on the grid.
  let dragStart = null;
  let rectShown = false;
  let dragDidDrag = false;
  // A pressed toolbar button that may become a drag: {tool, startX, startY, active} or null.
  let toolDrag = null;

  const selectionChanged = () => {
    ui.renderSelection();
    const count = S.selectedImages.size;
    ui.showActionBar(S.activeTool && count > 0 ? selectionCountText(count) : null);
  };

  const api = {
    // Adds tool `name` (one of TOOL_NAMES) with its panel and operations; a later call replaces it.
    register(name, tool) {
      tools.set(name, tool);
    },
    // Returns the registered tool `name`, or undefined.
    tool: (name) => tools.get(name),

    // Flips the toolbar; hiding it ends the active tool.
    toggleToolbar() {
      S.toolbarVisible = !S.toolbarVisible;
      ui.setToolbarVisible(S.toolbarVisible);
      if (!S.toolbarVisible) api.deactivate();
    },

    // Activates tool `name`; the active tool's own name ends it instead (the button toggles).
    activate(name) {
      if (S.activeTool === name) {
        api.deactivate();
        return;
      }
      api.deactivate();
      S.activeTool = name;
      ui.setToolActive(name, true);
      ui.setCrosshair(true);
      const tool = tools.get(name);
      if (tool) {
        if (tool.panel) ui.showPanel(tool.panel, true);
        if (tool.activate) tool.activate();
      }
    },

    // Ends the active tool: panels hidden and cleared, configs reset, selection emptied.
    deactivate() {
      const name = S.activeTool;
      if (!name) return;
      ui.setToolActive(name, false);
      ui.setCrosshair(false);
      for (const other of tools.values()) {
        if (other.panel) ui.showPanel(other.panel, false);
      }
      const tool = tools.get(name);
      S.activeTool = null;
      if (tool && tool.deactivate) tool.deactivate();
      S.locationConfig = null;
      S.keywordConfig = [];
      api.clearSelection();
    },

    // Adds or removes photo `idx`.
    toggle(idx) {
      if (S.selectedImages.has(idx)) S.selectedImages.delete(idx);
      else S.selectedImages.add(idx);
      selectionChanged();
    },
    clearSelection() {
      S.selectedImages.clear();
      selectionChanged();
    },
    // Adds every photo of the current view.
    selectAll() {
      for (const idx of S.viewIndices) S.selectedImages.add(idx);
      selectionChanged();
    },
    // Adds every photo whose computed position touches `rect` (grid: {left, top, scrollTop}).
    selectInRect(rect, grid) {
      for (const idx of photosInRect(S.positions, grid, rect)) S.selectedImages.add(idx);
      selectionChanged();
    },
    // Redraws the selection marks and the action bar.
    refresh: selectionChanged,

    // A click on the card of photo `idx`: returns true when the tools took it (a tool is active),
    // false when the card should open the viewer. The click ending an area selection only clears
    // the flag.
    cardClick(idx) {
      if (!S.activeTool) return false;
      if (dragDidDrag) {
        dragDidDrag = false;
        return true;
      }
      api.toggle(idx);
      return true;
    },

    // Left-button press on the grid at (x, y), not on a group header.
    areaPress(x, y) {
      if (!S.activeTool) return;
      dragStart = { x, y };
      rectShown = false;
      dragDidDrag = false;
    },
    // Pointer move: returns the rectangle to draw, or null while there is none.
    areaMove(x, y) {
      if (!dragStart) return null;
      if (!rectShown) {
        if (!leftDeadZone(dragStart, x, y)) return null;
        rectShown = true;
        dragDidDrag = true;
      }
      return rectBetween(dragStart, { x, y });
    },
    // Release at (x, y): selects what the rectangle touches (grid: {left, top, scrollTop}).
    // Returns whether a rectangle ended.
    areaRelease(x, y, grid) {
      const start = dragStart;
      const shown = rectShown;
      dragStart = null;
      rectShown = false;
      if (!start || !shown) return false;
      api.selectInRect(rectBetween(start, { x, y }), grid);
      return true;
    },
    areaActive: () => dragStart !== null,

    // Left-button press on the button of tool `name` at (x, y); only painters can be dragged.
    buttonPress(name, x, y) {
      toolDrag = (name === 'location' || name === 'keyword')
        ? { tool: name, startX: x, startY: y, active: false } : null;
    },
    // Pointer move during a button press: returns "none" (no press), "still" (inside the dead
    // zone) or "drag" (the ghost follows the pointer).
    buttonMove(x, y) {
      if (!toolDrag) return 'none';
      if (!toolDrag.active) {
        if (!leftDeadZone({ x: toolDrag.startX, y: toolDrag.startY }, x, y)) return 'still';
        toolDrag.active = true;
      }
      return 'drag';
    },
    // Release of a button press over photo `targetIdx` (null: not over a card). A drag dropped
    // on a photo activates its painter when needed and fills it from the photo; any drag arms
    // the guard against the click the release produces. Returns whether a drag took place.
    buttonRelease(targetIdx) {
      const drag = toolDrag;
      toolDrag = null;
      if (!drag || !drag.active) return false;
      if (targetIdx !== null && targetIdx !== undefined) {
        if (S.activeTool !== drag.tool) api.activate(drag.tool);
        const tool = tools.get(drag.tool);
        if (tool && tool.fillFromImage) tool.fillFromImage(targetIdx);
      }
      guard.arm();
      return true;
    },
    buttonActive: () => toolDrag !== null,
    // Returns true once for the click produced by the release that ended a button drag.
    consumeReleaseClick: () => guard.consume(),

    // Apply: hands the selection to the active tool.
    apply() {
      if (!S.activeTool || S.selectedImages.size === 0) return;
      const tool = tools.get(S.activeTool);
      if (tool) tool.apply([...S.selectedImages], api);
    },
    // Cancel: empties the selection and ends the tool.
    cancel() {
      api.clearSelection();
      api.deactivate();
    },

    // Shows the progress in place of the action bar's buttons.
    showProgress(text) {
      if (progressTimer !== null) timers.clearTimeout(progressTimer);
      ui.showProgress(text || DEFAULT_PROGRESS_TEXT);
      ui.setProgressFill(0, false);
      ui.setProgressFill(PROGRESS_FIRST_PCT, true);
      progressTimer = timers.setTimeout(() => {
        progressTimer = null;
        ui.setProgressFill(PROGRESS_SECOND_PCT, true);
      }, PROGRESS_STEP_MS);
    },
    // Shows the buttons again.
    hideProgress() {
      if (progressTimer !== null) {
        timers.clearTimeout(progressTimer);
        progressTimer = null;
      }
      ui.hideProgress();
    },

    // Runs one host call of a tool: shows the progress with `text`, awaits `call()`, then hides
    // the progress, passes the answer to `onAnswer`, shows the notice `describe(answer)` gives
    // (when given) and ends the tool. A failed call (or a failing `onAnswer`) is written to the
    // console after `failLabel`, and a failed call is shown as `failText` ("Writing location")
    // failed with its message; the tool ends as well. Returns a promise that always resolves.
    async run({ text, call, onAnswer, describe, failLabel, failText }) {
      api.showProgress(text);
      let answer;
      try {
        answer = await call();
      } catch (error) {
        api.hideProgress();
        log.error(failLabel, error);
        if (failText) ui.showOutcome(callFailedNotice(failText, error));
        api.deactivate();
        return;
      }
      api.hideProgress();
      try {
        if (onAnswer) onAnswer(answer);
        if (describe) ui.showOutcome(describe(answer));
      } catch (error) {
        log.error(failLabel, error);
      }
      api.deactivate();
    },
  };
  return api;
}
