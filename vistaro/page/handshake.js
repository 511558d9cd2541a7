// The start-up handshake: `initApp` runs exactly once, as soon as the document has loaded and the
// host object is reachable. The host is learnt from the bridge's ready event, from finding it
// already present, or from a poll every 200 ms. No DOM access: the page passes its hooks in.

export const HOST_POLL_MS = 200;

// Returns the handshake over `hooks`: hasHost() tells whether the host object is there, initApp()
// starts the page, setInterval/clearInterval are the timer functions (replaceable in tests).
export function createHandshake(hooks) {
  const state = { _domReady: false, _apiReady: false, _initDone: false };
  let poll = null;

  const stopPoll = () => {
    if (poll !== null) {
      hooks.clearInterval(poll);
      poll = null;
    }
  };
  const tryInit = () => {
    if (state._initDone || !state._domReady || !state._apiReady) return;
    state._initDone = true;
    stopPoll();
    hooks.initApp();
  };
  const hostFound = () => {
    state._apiReady = true;
    stopPoll();
    tryInit();
  };

  return {
    state,
    // The document has loaded.
    documentReady() {
      state._domReady = true;
      tryInit();
    },
    // The bridge said the host is reachable.
    hostReady() {
      hostFound();
    },
    // Looks for the host now and, when it is not there yet, every 200 ms until it is.
    start() {
      if (hooks.hasHost()) {
        hostFound();
        return;
      }
      poll = hooks.setInterval(() => {
        if (hooks.hasHost()) hostFound();
      }, HOST_POLL_MS);
    },
  };
}
