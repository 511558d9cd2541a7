// A fetch the tests finish by hand, abort handles that say when they were used, and object URLs
// that are counted as they are made and released.

// Returns the fake fetch: data(url, signal) for the loader (or load(job, signal) for the queue);
// each call waits until the test resolves or fails it.
export function createFakeFetch() {
  const calls = [];  // {key, signal, resolve(size), fail(), settled}
  let running = 0;
  let most = 0;
  const start = (key, signal) => new Promise((resolve, reject) => {
    running += 1;
    most = Math.max(most, running);
    const call = { key, signal, settled: false };
    const end = (fn) => {
      if (call.settled) return;
      call.settled = true;
      running -= 1;
      fn();
    };
    call.resolve = (size = 100) => end(() => resolve({ size, key }));
    call.fail = () => end(() => reject(new Error('HTTP 500')));
    signal.addEventListener('abort', () => end(() => reject(new Error('aborted'))));
    calls.push(call);
  });
  return {
    calls,
    data: (url, signal) => start(url, signal),
    load: (job, signal) => start(job.imgIdx, signal),
    // Calls not yet settled.
    open: () => calls.filter((c) => !c.settled),
    // The most calls that were open at once.
    most: () => most,
  };
}

// Returns object URLs "blob:N" with the lists of those made and released.
export function createFakeUrls() {
  let next = 1;
  const made = [];
  const released = [];
  return {
    made,
    released,
    createObjectURL: () => {
      const url = 'blob:' + next++;
      made.push(url);
      return url;
    },
    revokeObjectURL: (url) => { released.push(url); },
    // URLs made and not released.
    live: () => made.filter((url) => !released.includes(url)),
  };
}

// Lets the promise callbacks queued so far run.
export const flush = () => new Promise((resolve) => setImmediate(resolve));
