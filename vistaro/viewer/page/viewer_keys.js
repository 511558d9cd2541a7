// What a key press does in the viewer, without the page.

// The commands a key can give.
export const KEY_COMMANDS = Object.freeze({
  STOP_SLIDESHOW: 'stop-slideshow',  // stop the slideshow and show the panel again
  CLOSE: 'close',                    // close the viewer (asking first about unsaved edits)
  TOGGLE_CINEMA: 'toggle-cinema',    // flip cinema mode (stopping a slideshow); default prevented
});

// Returns the command of a key down: `key` is the event's key, `targetTag` the upper-case tag name
// of its target, `slideshowRunning` whether the slideshow runs; null for keys the viewer leaves
// alone. Space typed into an input or a text area stays a space.
export function keyCommand(key, targetTag, slideshowRunning) {
  if (key === 'Escape') return slideshowRunning ? KEY_COMMANDS.STOP_SLIDESHOW : KEY_COMMANDS.CLOSE;
  if ((key === ' ' || key === 'Spacebar') && targetTag !== 'INPUT' && targetTag !== 'TEXTAREA') {
    return KEY_COMMANDS.TOGGLE_CINEMA;
  }
  return null;
}
