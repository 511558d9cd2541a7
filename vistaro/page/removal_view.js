// The Trashcan and Personal Tag tools and the private-photo lock in the page: the trash dialog
// with its small thumbnails, the password dialog, the lock button and the message toast. Every
// text from photos or the host is set as text.

import { applyDeletion, createTrashFlow } from './photo_trash.js';
import { applyPersonalTag, createPrivateLock, lockTooltip } from './private_photos.js';

// The thumbnail width of the trash dialog's cells (px).
export const TRASH_THUMB_WIDTH = 80;
// How long a toast stays, and how long its fade-out takes before it is removed.
export const TOAST_SHOW_MS = 1500;
export const TOAST_FADE_MS = 300;

// Installs the two tools on the tool controller `tools` and the lock on `doc`.
//   host(): the host object; applyFilters(): re-filters the view; timers, log: the window's.
// Returns the page functions { showTrashDialog, cancelTrash, confirmTrash, onImagesDeleted,
// applyPersonalTag, togglePersonalFilter, confirmPrivatePassword, cancelPrivatePassword,
// updatePersonalToggleUI, showToast }.
export function installRemoval(doc, S, { tools, host, applyFilters, timers, log }) {
  const $ = (id) => doc.getElementById(id);
  const trashDialog = $('trashDialog');
  const privateDialog = $('privateDialog');
  const password = $('privatePasswordInput');
  const lockButton = $('togglePersonal');

  const showToast = (text) => {
    const toast = doc.createElement('div');
    toast.className = 'toast';
    toast.textContent = String(text);
    doc.body.appendChild(toast);
    void toast.offsetWidth;
    toast.classList.add('shown');
    timers.setTimeout(() => {
      toast.classList.remove('shown');
      timers.setTimeout(() => toast.remove(), TOAST_FADE_MS);
    }, TOAST_SHOW_MS);
  };

  const fillTrashGrid = (indices) => {
    const grid = $('trashThumbGrid');
    grid.replaceChildren();
    for (const idx of indices) {
      const record = S.metadata[idx];
      const name = record && record.name != null ? String(record.name) : '';
      const cell = doc.createElement('div');
      cell.className = 'trash-cell';
      const img = doc.createElement('img');
      img.loading = 'lazy';
      img.alt = name;
      img.src = S.thumbBase + '/thumb/' + idx + '?w=' + TRASH_THUMB_WIDTH;
      const caption = doc.createElement('div');
      caption.className = 'trash-caption';
      caption.textContent = name;
      caption.title = name;
      cell.append(img, caption);
      grid.appendChild(cell);
    }
  };

  const onImagesDeleted = (indices) => {
    applyDeletion(S, indices);
    tools.refresh();
    applyFilters();
  };

  const trash = createTrashFlow({
    S,
    tools,
    host,
    log,
    onDeleted: onImagesDeleted,
    ui: {
      showDialog(indices) {
        $('trashCount').textContent = String(indices.length);
        fillTrashGrid(indices);
        trashDialog.classList.add('shown');
      },
      hideDialog() {
        trashDialog.classList.remove('shown');
        $('trashThumbGrid').replaceChildren();
      },
    },
  });

  const updatePersonalToggleUI = () => {
    lockButton.classList.toggle('active', S.showPersonal);
    lockButton.title = lockTooltip(S.showPersonal);
  };

  const lock = createPrivateLock({
    S,
    host,
    applyFilters,
    timers,
    log,
    ui: {
      updateToggle: updatePersonalToggleUI,
      showDialog: () => privateDialog.classList.add('shown'),
      hideDialog: () => privateDialog.classList.remove('shown'),
      takePassword() {
        const text = password.value;
        password.value = '';
        return text;
      },
      focusField: () => password.focus(),
      toast: showToast,
    },
  });

  tools.register('trash', { panel: null, apply: (indices) => trash.show(indices) });
  tools.register('personal', { panel: null, apply: (indices, t) => applyPersonalTag(S, indices, t, host, log) });

  $('trashCancel').addEventListener('click', () => trash.cancel());
  $('trashConfirm').addEventListener('click', () => trash.confirm());
  lockButton.addEventListener('click', () => lock.toggle());
  $('privateUnlock').addEventListener('click', () => lock.confirm());
  $('privateCancel').addEventListener('click', () => lock.cancel());
  password.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      lock.confirm();
    }
  });

  return {
    showTrashDialog: () => trash.show([...S.selectedImages]),
    cancelTrash: () => trash.cancel(),
    confirmTrash: () => trash.confirm(),
    onImagesDeleted,
    applyPersonalTag: () => applyPersonalTag(S, [...S.selectedImages], tools, host, log),
    togglePersonalFilter: () => lock.toggle(),
    confirmPrivatePassword: () => lock.confirm(),
    cancelPrivatePassword: () => lock.cancel(),
    updatePersonalToggleUI,
    showToast,
  };
}
