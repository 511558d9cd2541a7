// The gallery: the view as absolutely placed cards in one tall scroll area, only those in the band
// (one viewport height above and below the visible part) in the page, their elements reused from a
// pool; the cards' overlays, star clicks and clicks that open the viewer. Every text is set as
// text, never as markup.

import { descriptionText, keywordsText, litStars, locationText } from './card_text.js';
import { computeLayout } from './gallery_layout.js';
import { EMPTY_LAYOUT_INDEX, findSpan, forEachInSpan, indexLayout, overlapsAt, positionsOf, viewportBand } from './layout_index.js';
import { PositionList } from './layout_positions.js';
import { clickedRating, ratingOf } from './view_filter.js';

const STAR_COUNT = 5;

// Returns the gallery of page state `S` in document `doc`. `callHost(name, ...args)` returns the
// host method's promise (rejected when the host lacks it); `requestFrame` is the window's
// requestAnimationFrame. S.thumbs gives the cards their pictures; S.cardDecorator(card, idx),
// when set, marks a card after it is drawn; S.cardClickInterceptor(idx, event), when set, sees
// every card click first and returns true when it took the click (a tool is active).
// `showFailure(text)` (optional) shows why a rating was not written.
export function createGallery(S, doc, callHost, requestFrame, showFailure = () => {}) {
  // The parts of each element now made up as a card.
  const cardParts = new WeakMap();

  const hide = (el) => {
    el.style.display = 'none';
    // A card in the pool names no image.
    el.removeAttribute('data-idx');
    const parts = cardParts.get(el);
    if (parts && parts.idx >= 0) {
      S.thumbs.cardHidden(parts.idx, parts.img);
      parts.idx = -1;
    }
    S.cardPool.push(el);
  };

  const releaseAll = () => {
    for (const el of S.visibleCards.values()) hide(el);
    S.visibleCards.clear();
  };

  // Takes every card out of S.visibleCards for a new layout: returns image index -> card element
  // of the cards that may stay (one per image); headers and further cards of an image go to the
  // pool.
  const takeCardsForRelayout = () => {
    const byImage = new Map();
    for (const el of S.visibleCards.values()) {
      const parts = cardParts.get(el);
      if (parts && parts.idx >= 0 && !byImage.has(parts.idx)) byImage.set(parts.idx, el);
      else hide(el);
    }
    S.visibleCards.clear();
    return byImage;
  };

  const getCard = () => {
    const pooled = S.cardPool.pop();
    if (pooled !== undefined) return pooled;
    const el = doc.createElement('div');
    el.style.display = 'none';
    S.scrollEl.appendChild(el);
    return el;
  };

  const place = (el, pos) => {
    el.style.left = pos.x + 'px';
    el.style.top = pos.y + 'px';
    el.style.width = pos.w + 'px';
    el.style.height = pos.h + 'px';
  };

  const makeCardParts = (el) => {
    const img = doc.createElement('img');
    img.className = 'card-img';
    img.alt = '';
    img.decoding = 'async';
    img.loading = 'lazy';
    img.addEventListener('load', () => img.classList.add('loaded'));
    img.addEventListener('error', () => img.classList.add('loaded', 'failed'));
    const top = doc.createElement('div');
    top.className = 'card-top';
    const starRow = doc.createElement('span');
    starRow.className = 'card-stars';
    const stars = [];
    for (let value = 1; value <= STAR_COUNT; value++) {
      const star = doc.createElement('span');
      star.className = 'card-star';
      star.dataset.star = String(value);
      star.textContent = '★';
      starRow.appendChild(star);
      stars.push(star);
    }
    const location = doc.createElement('span');
    location.className = 'card-location';
    top.append(starRow, location);
    const bottom = doc.createElement('div');
    bottom.className = 'card-bottom';
    const keywords = doc.createElement('div');
    keywords.className = 'card-keywords';
    const description = doc.createElement('div');
    description.className = 'card-description';
    bottom.append(keywords, description);
    el.replaceChildren(img, top, bottom);
    const parts = { idx: -1, img, top, stars, location, keywords, description, badge: null };
    cardParts.set(el, parts);
    return parts;
  };

  // Redraws a card's overlay from `record` (possibly missing) and lets the tools mark it.
  const updateCardOverlay = (el, record) => {
    const parts = cardParts.get(el);
    parts.location.textContent = locationText(record);
    parts.keywords.textContent = keywordsText(record);
    parts.description.textContent = descriptionText(record);
    const lit = litStars(record);
    parts.stars.forEach((star, i) => star.classList.toggle('lit', i < lit));
    const privateShown = Boolean(S.showPersonal && record && record.personal);
    if (privateShown && parts.badge === null) {
      parts.badge = doc.createElement('span');
      parts.badge.className = 'card-private';
      parts.badge.title = 'Private';
      parts.badge.textContent = '🔒';
      parts.top.appendChild(parts.badge);
    }
    if (parts.badge !== null) parts.badge.style.display = privateShown ? '' : 'none';
    if (typeof S.cardDecorator === 'function') S.cardDecorator(el, parts.idx);
  };

  const showHeader = (el, pos) => {
    cardParts.delete(el);
    el.className = 'group-header';
    el.removeAttribute('data-idx');
    el.textContent = pos.groupLabel;
    place(el, pos);
  };

  const showCard = (el, pos) => {
    const parts = cardParts.get(el) || makeCardParts(el);
    el.className = 'card';
    el.dataset.idx = String(pos.idx);
    place(el, pos);
    parts.idx = pos.idx;
    parts.img.className = 'card-img';
    parts.img.removeAttribute('src');
    updateCardOverlay(el, S.metadata[pos.idx]);
    S.thumbs.cardShown(pos.idx, parts.img, pos.w);
    if (parts.img.complete && parts.img.naturalWidth > 0) parts.img.classList.add('loaded');
  };

  // Moves card `el`, which shows image pos.idx already, to `pos`: its picture stays (a wider one
  // replaces it only once loaded).
  const moveCard = (el, pos) => {
    const parts = cardParts.get(el);
    place(el, pos);
    updateCardOverlay(el, S.metadata[pos.idx]);
    S.thumbs.cardShown(pos.idx, parts.img, pos.w);
  };

  // Brings the cards in the page in line with the scroll position; S.band becomes the band.
  // `kept` (image index -> card element, from takeCardsForRelayout) offers cards that keep their
  // image and picture; those not placed again go to the pool.
  const renderVisible = (kept = null) => {
    const gallery = S.galleryEl;
    const band = viewportBand(gallery.scrollTop, gallery.clientHeight);
    const span = findSpan(S.layoutIndex, band.top, band.bottom);
    S.band = span;
    for (const [p, el] of S.visibleCards) {
      if (p < span.first || p > span.last || !overlapsAt(S.layoutIndex, p, span.top, span.bottom)) {
        hide(el);
        S.visibleCards.delete(p);
      }
    }
    forEachInSpan(S.layoutIndex, span, (p) => {
      if (S.visibleCards.has(p)) return;
      const pos = S.positions.at(p);
      const own = kept !== null && pos.idx >= 0 ? kept.get(pos.idx) : undefined;
      if (own !== undefined) {
        kept.delete(pos.idx);
        moveCard(own, pos);
        S.visibleCards.set(p, own);
        return;
      }
      const el = getCard();
      if (pos.idx < 0) showHeader(el, pos);
      else showCard(el, pos);
      el.style.display = '';
      S.visibleCards.set(p, el);
    });
    if (kept !== null) {
      for (const el of kept.values()) hide(el);
      kept.clear();
    }
  };

  // Redraws the overlays of every shown card of image `idx`.
  const refreshOverlay = (idx) => {
    for (const p of positionsOf(S.layoutIndex, idx)) {
      const el = S.visibleCards.get(p);
      if (el !== undefined) updateCardOverlay(el, S.metadata[idx]);
    }
  };

  // Writes the rating a click on `star` of image `idx` gives, showing it at once and putting the
  // old one back, with the host's reason, when the host does not confirm the write.
  const setRating = async (idx, star) => {
    const record = S.metadata[idx];
    const old = ratingOf(record);
    const rating = clickedRating(old, star);
    if (record) {
      record.rating = rating;
      refreshOverlay(idx);
    }
    let written = false;
    let reason = 'Rating not saved';
    try {
      written = (await callHost('set_rating', idx, rating)) === true;
    } catch (error) {
      written = false;
      if (error && error.message) reason = String(error.message);
    }
    if (written) return;
    showFailure(reason);
    // A newer record (pushed meanwhile) or a newer click has the last word.
    if (record && S.metadata[idx] === record && record.rating === rating) {
      record.rating = old;
      refreshOverlay(idx);
    }
  };

  S.scrollEl.addEventListener('click', (event) => {
    const card = event.target.closest('.card');
    if (card === null || card.parentElement !== S.scrollEl) return;
    const idx = Number(card.dataset.idx);
    const star = event.target.closest('.card-star');
    if (star !== null) {
      setRating(idx, Number(star.dataset.star));
      return;
    }
    if (typeof S.cardClickInterceptor === 'function' && S.cardClickInterceptor(idx, event) === true) return;
    // While a tool is active a card click never opens the viewer.
    if (S.activeTool) return;
    // The viewer's image request gets a free connection at once.
    S.thumbs.cancelAll();
    callHost('open_viewer', idx).catch(() => {});
  });

  S.galleryEl.addEventListener('scroll', () => {
    if (S.scrollRAF !== null) return;
    S.scrollRAF = requestFrame(() => {
      S.scrollRAF = null;
      renderVisible();
      S.thumbs.viewChanged();
    });
  }, { passive: true });

  return {
    // Lays the view out again and redraws the cards in the band.
    relayout() {
      const { positions, height } = computeLayout(S.groups, S.layout, S.galleryEl.clientWidth, S.thumbWidth,
        (idx) => (S.images[idx] ? S.images[idx].aspect : undefined));
      S.positions = positions;
      S.layoutIndex = indexLayout(positions);
      S.scrollEl.style.height = height + 'px';
      // A card whose image stays in the band keeps its element and picture; the rest are released.
      renderVisible(takeCardsForRelayout());
      S.thumbs.viewChanged();
    },
    // Takes every card out of the page and forgets the layout.
    empty() {
      releaseAll();
      S.positions = new PositionList(0);
      S.layoutIndex = EMPTY_LAYOUT_INDEX;
      S.band = findSpan(EMPTY_LAYOUT_INDEX, 0, 0);
      S.scrollEl.style.height = '0px';
    },
    refreshOverlay,
    setRating,
  };
}
