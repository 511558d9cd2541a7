// Timers the tests move by hand: nothing runs until advance() passes its due time.

export function createFakeTimers() {
  let now = 0;
  let next = 1;
  const due = new Map();  // handle -> {at, fn, every}
  const frames = new Map();  // handle -> callback of the next animation frame
  const timers = {
    setTimeout(fn, ms) {
      const handle = next++;
      due.set(handle, { at: now + ms, fn, every: 0 });
      return handle;
    },
    clearTimeout(handle) { due.delete(handle); },
    setInterval(fn, ms) {
      const handle = next++;
      due.set(handle, { at: now + ms, fn, every: ms });
      return handle;
    },
    clearInterval(handle) { due.delete(handle); },
    // Moves the clock by `ms`, running every timer that falls due, in time order.
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let first = null;
        for (const [handle, timer] of due) {
          if (timer.at <= end && (first === null || timer.at < due.get(first).at)) first = handle;
        }
        if (first === null) break;
        const timer = due.get(first);
        now = timer.at;
        if (timer.every > 0) timer.at += timer.every;
        else due.delete(first);
        timer.fn();
      }
      now = end;
    },
    requestAnimationFrame(fn) {
      const handle = next++;
      frames.set(handle, fn);
      return handle;
    },
    cancelAnimationFrame(handle) { frames.delete(handle); },
    // Runs the callbacks of one animation frame (those asked for during it wait for the next).
    frame() {
      const callbacks = [...frames.values()];
      frames.clear();
      for (const fn of callbacks) fn(now);
    },
    pending: () => due.size,
    pendingFrames: () => frames.size,
  };
  return timers;
}
