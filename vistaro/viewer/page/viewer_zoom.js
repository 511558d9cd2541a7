// The viewer's zoom and pan arithmetic, without the page: the wheel steps, the double-click zoom,
// the drag and the transform text of the main image. A view is {zoom, panX, panY}, the pan in
// screen pixels; a box is the image's bounding box {left, top, width, height}.

export const ZOOM_STEP = 0.15;         // one wheel notch changes the zoom by this share of itself
export const ZOOM_MIN = 0.5;           // the zoom is held between these two
export const ZOOM_MAX = 10;
export const ZOOM_SNAP = 1.05;         // a zoom at most this goes back to 1 with no pan
export const DOUBLE_CLICK_ZOOM = 3;    // the zoom a double-click gives an unzoomed image

// The view of an image at its fitted size.
export const FITTED = Object.freeze({ zoom: 1, panX: 0, panY: 0 });

// Returns `zoom` held between ZOOM_MIN and ZOOM_MAX.
export function clampZoom(zoom) {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom));
}

// Returns whether the view is zoomed in (pannable, fit limits lifted).
export function isZoomed(view) {
  return view.zoom > 1;
}

// Returns the pointer's place in the box as fractions from -0.5 to 0.5 on each axis; an empty box
// (the image not laid out yet) counts as its centre.
function placeInBox(box, pointer) {
  const fx = box.width > 0 ? (pointer.x - box.left) / box.width - 0.5 : 0;
  const fy = box.height > 0 ? (pointer.y - box.top) / box.height - 0.5 : 0;
  return { fx, fy };
}

// Returns the view after one wheel notch: `deltaY` above 0 (wheel down) zooms out, anything else
// zooms in; above 1 the pan moves so the point under the pointer stays put; a result at most
// ZOOM_SNAP is the fitted view.
export function wheelZoom(view, deltaY, box, pointer) {
  const step = deltaY > 0 ? -ZOOM_STEP : ZOOM_STEP;
  const zoom = clampZoom(view.zoom + step * view.zoom);
  let { panX, panY } = view;
  if (zoom > 1) {
    const { fx, fy } = placeInBox(box, pointer);
    const change = zoom - view.zoom;
    panX -= ((fx * change * box.width) / view.zoom) * 0.5;
    panY -= ((fy * change * box.height) / view.zoom) * 0.5;
  }
  if (zoom <= ZOOM_SNAP) return { ...FITTED };
  return { zoom, panX, panY };
}

// Returns whether a wheel turn over `target` is the panel's to scroll: it is inside `panel`
// (an element or null) while cinema mode does not hide the panel.
export function wheelScrollsPanel(panel, target, cinema) {
  return !cinema && panel !== null && panel !== undefined && target !== null && panel.contains(target);
}

// Returns the view after a double-click: a zoomed view goes back to the fitted one; otherwise
// DOUBLE_CLICK_ZOOM around the clicked point.
export function doubleClickZoom(view, box, pointer) {
  if (isZoomed(view)) return { ...FITTED };
  return {
    zoom: DOUBLE_CLICK_ZOOM,
    panX: -(pointer.x - box.left - box.width / 2) * 0.5,
    panY: -(pointer.y - box.top - box.height / 2) * 0.5,
  };
}

// Returns the view while a drag goes on: the pan at the drag's start moved by the pointer's
// movement since then (`start` holds the pointer and the pan when the drag began).
export function dragPan(view, start, pointer) {
  return {
    zoom: view.zoom,
    panX: start.panX + (pointer.x - start.x),
    panY: start.panY + (pointer.y - start.y),
  };
}

// Returns the main image's CSS transform for the view, or null for the fitted image (no
// transform of its own); a fitted view also drops its pan.
export function transformFor(view) {
  if (!isZoomed(view)) return null;
  return `scale(${view.zoom}) translate(${view.panX / view.zoom}px, ${view.panY / view.zoom}px)`;
}
