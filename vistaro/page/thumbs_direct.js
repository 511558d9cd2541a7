// The cards' pictures loaded directly from the loopback server's thumbnail route, without a cache
// or a fetch queue of the page's own. No DOM access beyond the picture given.

// The widths the server serves thumbnails at, and the widest the page asks for.
const RUNGS = [300, 600, 1200];
const WIDEST_ASK = 1200;

// Returns the width fetched for a card `cardWidth` px wide: the smallest rung that is at least
// three quarters of min(2 × card width, 1200).
export function directThumbWidth(cardWidth) {
  const asked = Math.max(1, Math.round(Math.min(2 * cardWidth, WIDEST_ASK)));
  return RUNGS.find((rung) => 4 * rung >= 3 * asked) || asked;
}

// Returns the thumbnail part of the page (S.thumbs) for state `S`: a card's picture takes the
// server address of its rung under S.thumbBase; nothing is fetched by the page itself.
export function createDirectThumbs(S) {
  return {
    // A card of image `idx` shows picture element `img`, `cardWidth` px wide.
    cardShown(idx, img, cardWidth) {
      if (S.thumbBase !== '') img.src = S.thumbBase + '/thumb/' + idx + '?w=' + directThumbWidth(cardWidth);
    },
    // The card of image `idx` left the band.
    cardHidden() {},
    // The layout or the scroll position changed; S.band holds the band.
    viewChanged() {},
    // Every fetch of the page stops (a viewer is about to ask for its image).
    cancelAll() {},
  };
}
