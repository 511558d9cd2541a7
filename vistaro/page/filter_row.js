// The filter row: the location and keyword fields, the rating stars and their mode, the group and
// sort selects. Typing filters 300 ms after the last key; a change (focus leaves, Enter, a new
// select value) filters at once. One timer is shared by the four controls.

import { createRefilter } from './metadata_push.js';
import { clickedRating, ratingStarLit } from './view_filter.js';

export const INPUT_DELAY_MS = 300;

// Wires the filter row of `doc` to the page state `S`; `applyFilters` recomputes the view. Returns
// {settings(): the controls' values, drawStars(): redraws the rating stars from S}.
export function wireFilterRow(doc, S, applyFilters, timers) {
  const $ = (id) => doc.getElementById(id);
  const location = $('filterLocation');
  const keywords = $('filterKeywords');
  const group = $('groupBy');
  const sort = $('sortBy');
  const mode = $('ratingModeSelect');
  const stars = [...$('ratingFilter').querySelectorAll('.filter-star')];
  const typing = createRefilter(applyFilters, timers, INPUT_DELAY_MS);

  const drawStars = () => {
    for (const star of stars) {
      star.classList.toggle('active', ratingStarLit(Number(star.dataset.value), S.minRating, S.ratingModeGte));
    }
    mode.value = S.ratingModeGte ? 'gte' : 'exact';
  };

  for (const star of stars) {
    star.addEventListener('click', () => {
      S.minRating = clickedRating(S.minRating, Number(star.dataset.value));
      drawStars();
      typing.now();
    });
  }
  mode.addEventListener('change', () => {
    S.ratingModeGte = mode.value === 'gte';
    drawStars();
    if (S.minRating > 0) typing.now();
  });
  for (const control of [location, keywords, group, sort]) {
    control.addEventListener('input', () => typing.later());
    control.addEventListener('change', () => typing.now());
  }
  drawStars();

  return {
    settings: () => ({ location: location.value, keywords: keywords.value, group: group.value, sort: sort.value }),
    drawStars,
  };
}
