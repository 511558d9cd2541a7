// The view of the open folder until the full filters take over: every image in scan order,
// deleted photos left out, private images left out while they are hidden, in one unlabelled group.
// No DOM access.

import { isDeleted } from './photo_trash.js';

// Sets S.viewIndices and S.groups from S.images and S.metadata.
export function applyBasicView(S) {
  S.viewIndices = S.images
    .map((image) => image.idx)
    .filter((idx) => !isDeleted(S, idx) && (S.showPersonal || !(S.metadata[idx] && S.metadata[idx].personal)));
  S.groups = [{ label: '', indices: S.viewIndices.slice() }];
}
