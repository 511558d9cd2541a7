// Private photos in the page: the Personal Tag's mark-or-unmark rule and the lock that hides
// private photos from the view. The lock is a view filter of this page only. No DOM access.

import { imagesText } from './tool_geometry.js';
import { outcomeNotice } from './tool_outcome.js';

// What the lock sends first, only to see that the host answers; its answer is not used.
export const LOCK_PROBE_TEXT = 'probe';
// How long after the password dialog opens the field gets the focus.
export const PASSWORD_FOCUS_DELAY_MS = 100;
export const NO_PASSWORD_TOAST = 'Set a password in Ortelo Settings > General first';
export const WRONG_PASSWORD_TOAST = 'Wrong password';

// Returns the Personal Tag's request for `indices`: {indices, mark}. It unmarks when every photo
// has a record marked private, and marks all of them otherwise.
export function personalTagRequest(indices, metadata) {
  const allPrivate = indices.length > 0 &&
    indices.every((idx) => Boolean(metadata[idx] && metadata[idx].personal));
  return { indices: indices.slice(), mark: !allPrivate };
}

// Returns the progress text: "Marking 3 images as private...", "Unmarking 1 image as private...".
export function personalProgressText(mark, count) {
  return (mark ? 'Marking ' : 'Unmarking ') + imagesText(count) + ' as private...';
}

// Returns what the Personal Tag did to `count` photos: "3 images marked as private", "1 image
// unmarked as private".
export function personalDoneText(mark, count) {
  return imagesText(count) + (mark ? ' marked as private' : ' unmarked as private');
}

// Returns the lock button's tooltip after a change.
export function lockTooltip(unlocked) {
  return unlocked ? 'Personal images unlocked — click to lock' : 'Personal images locked — click to unlock';
}

// Apply of the Personal Tag over `indices` through the tool controller `tools`. The host pushes
// the new records itself.
export function applyPersonalTag(S, indices, tools, host, log) {
  if (indices.length === 0) return Promise.resolve();
  const request = personalTagRequest(indices, S.metadata);
  return tools.run({
    text: personalProgressText(request.mark, request.indices.length),
    call: () => host().toggle_personal(request.indices, request.mark),
    failLabel: 'toggle_personal failed:',
    failText: request.mark ? 'Marking as private' : 'Unmarking as private',
    onAnswer(answer) {
      const errors = answer && answer.errors;
      if (Array.isArray(errors) && errors.length > 0) log.warn('Personal tag errors:', errors);
    },
    describe: (answer) => outcomeNotice(S, (count) => personalDoneText(request.mark, count), answer && answer.updated,
      answer && answer.errors),
  });
}

// Returns the private-photo lock.
//   host(): the host object; applyFilters(): re-filters the view; timers: {setTimeout};
//   log: the page console;
//   ui: { updateToggle(), showDialog(), hideDialog(), takePassword() (returns the field's text and
//         empties the field), focusField(), toast(text) }.
// The typed password is only passed to the host: never kept, logged or shown.
export function createPrivateLock({ S, host, ui, applyFilters, timers, log }) {
  return {
    // The lock button: locks at once; unlocking asks for the password every time.
    toggle() {
      if (S.showPersonal) {
        S.showPersonal = false;
        ui.updateToggle();
        applyFilters();
        return Promise.resolve();
      }
      return Promise.resolve().then(() => host().check_private_password(LOCK_PROBE_TEXT)).then(() => {
        ui.takePassword();
        ui.showDialog();
        timers.setTimeout(() => ui.focusField(), PASSWORD_FOCUS_DELAY_MS);
      }, () => {});
    },
    // Unlock (or Enter in the field): sends the typed text; the dialog closes at once.
    confirm() {
      ui.hideDialog();
      const typed = ui.takePassword();
      return Promise.resolve().then(() => host().check_private_password(typed)).then((answer) => {
        if (answer && answer.ok === true) {
          S.showPersonal = true;
          ui.updateToggle();
          applyFilters();
        } else if (answer && answer.reason === 'no_password') {
          ui.toast(NO_PASSWORD_TOAST);
        } else {
          ui.toast(WRONG_PASSWORD_TOAST);
        }
      }, (error) => log.error('check_private_password failed:', error));
    },
    // Cancel: the dialog closes, the field is emptied, the lock stays closed.
    cancel() {
      ui.takePassword();
      ui.hideDialog();
    },
  };
}
