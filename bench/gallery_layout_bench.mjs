// The gallery's layout and band search at 100,000 against 1,000 positions, side by side in one
// run: the layout time per record of each of the three layouts (aim: within 1.5×) and the time of
// one band search (aim: within 2×). Run with `node bench/gallery_layout_bench.mjs` (or
// `ninja bench_gallery_layout`).

import { computeLayout } from '../vistaro/page/gallery_layout.js';
import { findSpan, forEachInSpan, indexLayout, viewportBand } from '../vistaro/page/layout_index.js';

const SMALL = 1000;
const LARGE = 100000;
const GALLERY_WIDTH = 1400;
const ZOOM = 280;
const VIEWPORT = 900;
const LAYOUT_AIM = 1.5;
const BAND_AIM = 2;

// A pseudo-random sequence that repeats from its seed.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

// A view of `count` images with camera-like aspects, grouped by year in groups of about 300.
function makeView(count) {
  const next = random(count);
  const aspects = Array.from({ length: count }, () => [1.5, 0.667, 1.333, 0.75, 1, 2.5][Math.floor(next() * 6)]);
  const groups = [];
  for (let i = 0; i < count; i += 300) {
    groups.push({ label: String(1990 + groups.length), indices: Array.from({ length: Math.min(300, count - i) }, (_, k) => i + k) });
  }
  return { groups, aspectOf: (idx) => aspects[idx] };
}

const ROUNDS = 31;

// Returns the time (ms) of one call of `run`.
function timed(run) {
  const start = process.hrtime.bigint();
  run();
  return Number(process.hrtime.bigint() - start) / 1e6;
}

// Returns the fastest of ROUNDS timings (ms) of each of `small` and `large`, run in turns after one
// warm-up each, so that a busy machine slows both sides alike.
function fastestSideBySide(small, large) {
  small();
  large();
  const best = [Infinity, Infinity];
  for (let r = 0; r < ROUNDS; r++) {
    best[0] = Math.min(best[0], timed(small));
    best[1] = Math.min(best[1], timed(large));
  }
  return best;
}

const verdict = (ratio, aim) => `${ratio.toFixed(2)}× (aim ${aim}×: ${ratio <= aim ? 'met' : 'missed'})`;

const views = { [SMALL]: makeView(SMALL), [LARGE]: makeView(LARGE) };
console.log(`gallery ${GALLERY_WIDTH} px wide, zoom ${ZOOM}, viewport ${VIEWPORT} px`);
for (const layout of ['masonry', 'justified', 'grid']) {
  const repeat = LARGE / SMALL;
  const layoutOf = (count) => () => {
    const { groups, aspectOf } = views[count];
    for (let k = 0; k < (count === SMALL ? repeat : 1); k++) computeLayout(groups, layout, GALLERY_WIDTH, ZOOM, aspectOf);
  };
  const [small, large] = fastestSideBySide(layoutOf(SMALL), layoutOf(LARGE));
  const perRecord = { [SMALL]: (small * 1e6) / LARGE, [LARGE]: (large * 1e6) / LARGE };
  for (const count of [SMALL, LARGE]) {
    console.log(`computeLayout ${layout.padEnd(9)} ${String(count).padStart(6)} records: ` +
      `${(perRecord[count] * count / 1e6).toFixed(3)} ms (${perRecord[count].toFixed(1)} ns a record)`);
  }
  console.log(`computeLayout ${layout} per record, ${LARGE} against ${SMALL}: ${verdict(perRecord[LARGE] / perRecord[SMALL], LAYOUT_AIM)}`);
}

// Frames of a steady scroll (60 px a frame from the top, starting again at the end) and of jumps
// to random places (the scroll bar dragged), each side by side at both sizes.
const FRAMES = 20000;
const SCROLL_STEP = 60;
const frameTops = {
  'steady scroll': (height) => Array.from({ length: FRAMES }, (_, f) => (f * SCROLL_STEP) % Math.max(1, height - VIEWPORT)),
  'random jumps': (height) => {
    const next = random(7);
    return Array.from({ length: FRAMES }, () => next() * Math.max(0, height - VIEWPORT));
  },
};
for (const layout of ['masonry', 'justified', 'grid']) {
  const indexed = {};
  for (const count of [SMALL, LARGE]) {
    const { groups, aspectOf } = views[count];
    const { positions, height } = computeLayout(groups, layout, GALLERY_WIDTH, ZOOM, aspectOf);
    indexed[count] = { index: indexLayout(positions), height };
  }
  for (const [kind, makeTops] of Object.entries(frameTops)) {
    const seen = { [SMALL]: 0, [LARGE]: 0 };
    const framesOf = (count) => {
      const { index, height } = indexed[count];
      const tops = makeTops(height);
      return () => {
        let cards = 0;
        const count1 = () => { cards += 1; };
        for (const top of tops) {
          const band = viewportBand(top, VIEWPORT);
          forEachInSpan(index, findSpan(index, band.top, band.bottom), count1);
        }
        seen[count] += cards;
      };
    };
    const [small, large] = fastestSideBySide(framesOf(SMALL), framesOf(LARGE));
    const perFrame = { [SMALL]: (small * 1e6) / FRAMES, [LARGE]: (large * 1e6) / FRAMES };
    for (const count of [SMALL, LARGE]) {
      console.log(`band search ${layout.padEnd(9)} ${kind.padEnd(13)} ${String(count).padStart(6)} positions: ` +
        `${perFrame[count].toFixed(0)} ns a frame (${(seen[count] / ((ROUNDS + 1) * FRAMES)).toFixed(0)} cards in the band)`);
    }
    console.log(`band search ${layout} ${kind}, ${LARGE} against ${SMALL}: ${verdict(perFrame[LARGE] / perFrame[SMALL], BAND_AIM)}`);
  }
}
