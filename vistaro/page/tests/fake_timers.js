// Timers the tests move by hand: nothing runs until advance() passes its due time.

export function createFakeTimers() {
  let now = 0;
  let next = 1;
  const due = new Map();  // handle -> {at, fn, every}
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
    pending: () => due.size,
  };
  return timers;
}
