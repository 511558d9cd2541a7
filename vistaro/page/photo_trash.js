// Moving photos to the Recycle Bin from the page: the Trashcan's confirm flow and what a deletion
// does to the page state. No DOM access.
//
// Deleted photos keep their indices. Their indices are kept in S.deletedImages, a set that lives as
// long as the folder stays open (opening a folder empties it); the view filter consults it, so a
// photo deleted before its record arrived, or whose record is pushed again, stays out of the view.

import { imagesText } from './tool_geometry.js';
import { outcomeNotice } from './tool_outcome.js';

// Returns the progress text of a deletion: "Moving 3 images to Recycle Bin...".
export function trashProgressText(count) {
  return 'Moving ' + imagesText(count) + ' to Recycle Bin...';
}

// Returns what a deletion did to `count` photos: "3 images moved to the Recycle Bin".
export function trashDoneText(count) {
  return imagesText(count) + ' moved to the Recycle Bin';
}

// Returns whether photo `idx` was moved to the Recycle Bin while this folder is open.
export function isDeleted(S, idx) {
  return S.deletedImages.has(idx) || Boolean(S.metadata[idx] && S.metadata[idx]._deleted);
}

// Takes photos `indices` out of the page: each joins S.deletedImages, its thumbnail is released
// from S.thumbCache (whose delete releases the picture) and its record is marked `_deleted`;
// S.totalImages drops by the photos newly deleted; the selection is emptied. Indices that are not
// photos of the open folder, or already deleted, are skipped. Returns how many were newly deleted.
export function applyDeletion(S, indices) {
  let fresh = 0;
  for (const idx of Array.isArray(indices) ? indices : []) {
    if (!Number.isInteger(idx) || idx < 0 || idx >= S.images.length || S.deletedImages.has(idx)) continue;
    S.deletedImages.add(idx);
    fresh += 1;
    S.thumbCache.delete(idx);
    if (S.metadata[idx]) S.metadata[idx]._deleted = true;
  }
  S.totalImages = Math.max(0, S.totalImages - fresh);
  S.selectedImages.clear();
  return fresh;
}

// Returns the Trashcan's flow.
//   tools: the tool controller; host(): the host object; log: the page console;
//   ui: { showDialog(indices), hideDialog() };
//   onDeleted(indices): the page's onImagesDeleted.
export function createTrashFlow({ S, tools, host, ui, log, onDeleted }) {
  return {
    // Apply of the Trashcan: the confirmation dialog for the selection, in selection order.
    show(indices) {
      ui.showDialog(indices);
    },
    // Cancel: the dialog closes; the tool and the selection stay.
    cancel() {
      ui.hideDialog();
    },
    // Delete: moves the selection to the Recycle Bin and ends the tool.
    confirm() {
      const indices = [...S.selectedImages];
      ui.hideDialog();
      if (indices.length === 0) return Promise.resolve();
      return tools.run({
        text: trashProgressText(indices.length),
        call: () => host().delete_images(indices),
        failLabel: 'Delete failed:',
        failText: 'Moving to the Recycle Bin',
        onAnswer(answer) {
          const reply = answer || {};
          if (Number(reply.deleted) > 0) {
            onDeleted(Array.isArray(reply.deleted_indices) ? reply.deleted_indices : []);
          }
          if (Array.isArray(reply.errors) && reply.errors.length > 0) log.warn('Delete errors:', reply.errors);
        },
        describe: (answer) => outcomeNotice(S, trashDoneText, answer && answer.deleted, answer && answer.errors),
      });
    },
  };
}
