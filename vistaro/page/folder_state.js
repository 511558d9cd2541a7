// The page's per-folder state around an `open_folder` call. No DOM access.
//
// When the page asks for a folder it forgets the old one at once, so no later call names an index
// of the folder being replaced. The host empties the thumbnail caches (S.thumbCache.clear()) in
// one queue with its pushes, before the first push of the new folder: pushes that arrive while the
// page waits and before that reset belong to the old folder and are dropped; later ones are kept.

import { DEFAULT_ASPECT } from './state.js';

// Tracks whether pushes are kept: always, except between an `open_folder` call and the host's
// reset of its thumbnail caches.
export function createFolderGate() {
  let waitingForReset = false;
  return {
    // The page asked for a folder.
    opening() { waitingForReset = true; },
    // The host reset the thumbnail caches: the new folder's records follow.
    reset() { waitingForReset = false; },
    // The reply came (an empty folder sends no reset and no pushes).
    replied() { waitingForReset = false; },
    // Returns whether pushes are kept now.
    accepts() { return !waitingForReset; },
  };
}

// Forgets the open folder: images, records and their shared texts, deleted photos, view, groups
// and total.
export function clearFolder(S) {
  S.images = [];
  S.deletedImages.clear();
  S.metadata = {};
  S.recordTexts = new Map();
  S.viewIndices = [];
  S.groups = [];
  S.totalImages = 0;
}

// Takes the reply of `open_folder`: the count sizes S.images (entries made early keep their
// aspect), the thumbnail base is the reply's, the view is every index in one unlabelled group.
export function applyOpenReply(S, reply) {
  const count = Math.max(0, Math.trunc(Number(reply && reply.count) || 0));
  S.totalImages = count;
  S.thumbBase = reply && typeof reply.base === 'string' ? reply.base : '';
  const images = new Array(count);
  for (let i = 0; i < count; i++) {
    const early = S.images[i];
    images[i] = { idx: i, aspect: early ? early.aspect : DEFAULT_ASPECT };
  }
  S.images = images;
  for (const key of Object.keys(S.metadata)) {
    if (Number(key) >= count) delete S.metadata[key];
  }
  S.viewIndices = images.map((image) => image.idx);
  S.groups = [{ label: '', indices: S.viewIndices.slice() }];
  return count;
}
