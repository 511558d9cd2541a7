// The page state `S`: one object shared by every part of the page. No DOM access.

import { PositionList } from './layout_positions.js';

export const DEFAULT_ASPECT = 1.333;

// Returns a fresh page state with its initial values.
export function createState() {
  return {
    images: [],
    metadata: {},
    recordTexts: new Map(),  // the folder's repeating record texts, each held once (metadata_push.js)
    viewIndices: [],
    groups: [],
    layout: 'masonry',
    thumbWidth: 280,
    thumbBase: '',
    totalImages: 0,
    positions: new PositionList(0),   // the layout's card and header rectangles (gallery_layout.js)
    layoutIndex: null,   // the positions' index (layout_index.js), made by every layout
    band: null,          // {first, last, top, bottom}: the position indices in the band, made every frame
    minRating: 0,
    ratingModeGte: false,
    galleryEl: null,
    scrollEl: null,
    cardPool: [],
    visibleCards: new Map(),
    scrollRAF: null,
    thumbs: null,        // the cards' pictures: cardShown, cardHidden, viewChanged, cancelAll
    cardDecorator: null,          // (card element, image index) => marks a drawn card, e.g. selected
    cardClickInterceptor: null,   // (image index, click event) => true when a tool took the card click
    thumbCache: new Map(),
    thumbPending: new Set(),
    thumbFailed: new Set(),
    activeTool: null,
    selectedImages: new Set(),
    deletedImages: new Set(),
    toolbarVisible: true,
    locationConfig: null,
    keywordConfig: [],
    keywordMode: 'append',
    showPersonal: false,
    corruptManagerOpen: false,
  };
}

// Returns whether the Corrupt Image Manager is open: while it is, its keys (Ctrl+A) are its own.
export function isCorruptManagerOpen(S) {
  return S.corruptManagerOpen === true;
}
