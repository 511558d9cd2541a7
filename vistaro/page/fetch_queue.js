// The thumbnail fetch queue: at most 12 fetches run at a time, waiting jobs in priority order
// (0 = in view, 1 = ahead of the view). Each running fetch has an abort handle; a cancelled fetch
// gives its slot back at once and its late outcome is ignored, so every fetch gives its slot back
// exactly once. A reset opens a new epoch: no fetch started before it reports a result. No DOM
// access: the fetch and the abort handles are given.

// The most fetches that run at a time.
export const MAX_CONCURRENT = 12;

// Returns an empty queue.
//   load(job, signal): starts job {imgIdx, width} and returns a promise of its data, rejected on a
//     failure or when `signal` aborts.
//   onLoaded(imgIdx, width, data): a fetch of the current epoch succeeded.
//   onFailed(imgIdx): a fetch of the current epoch failed (cancellations are not failures).
//   createController(): a new abort handle ({signal, abort()}).
export function createFetchQueue({
  load,
  onLoaded,
  onFailed,
  createController = () => new AbortController(),
  maxConcurrent = MAX_CONCURRENT,
}) {
  // Images with a queued or running fetch. Emptying it from outside resets the queue.
  const pending = new Set();
  let urgent = [];    // waiting jobs of priority 0, oldest first
  let ahead = [];     // waiting jobs of priority 1, oldest first
  const running = new Map();  // image index -> {job, controller, epoch, done}
  let active = 0;
  let epoch = 0;
  let walkWaiting = 0;  // waiting jobs queued by the background walk

  // Gives a running fetch's slot back, once.
  const finish = (run) => {
    if (run.done) return;
    run.done = true;
    active -= 1;
    if (running.get(run.job.imgIdx) === run) {
      running.delete(run.job.imgIdx);
      pending.delete(run.job.imgIdx);
    }
  };

  const take = () => {
    const job = urgent.length > 0 ? urgent.shift() : ahead.shift();
    if (job.walk) walkWaiting -= 1;
    return job;
  };

  const start = (job) => {
    const controller = createController();
    const run = { job, controller, epoch, done: false };
    active += 1;
    running.set(job.imgIdx, run);
    let outcome;
    try {
      outcome = Promise.resolve(load(job, controller.signal));
    } catch (error) {
      outcome = Promise.reject(error);
    }
    outcome.then(
      (data) => settle(run, data, true),
      () => settle(run, null, false));
  };

  // A fetch ended: its result counts unless it was cancelled or belongs to an earlier epoch.
  const settle = (run, data, ok) => {
    if (run.done) return;
    try {
      if (run.epoch === epoch) {
        if (ok) onLoaded(run.job.imgIdx, run.job.width, data);
        else onFailed(run.job.imgIdx);
      }
    } finally {
      finish(run);
      pump();
    }
  };

  const pump = () => {
    while (active < maxConcurrent && urgent.length + ahead.length > 0) start(take());
  };

  const cancel = (run) => {
    finish(run);
    run.controller.abort();
  };

  const dropWaiting = () => {
    for (const job of urgent.concat(ahead)) pending.delete(job.imgIdx);
    urgent = [];
    ahead = [];
    walkWaiting = 0;
  };

  const queue = {
    pending,
    // Queues a fetch of image `imgIdx` at `width` with `priority` (0 or 1), marked as the
    // background walk's when `walk`; nothing when one is pending. Returns whether it was queued.
    enqueue(imgIdx, width, priority = 1, walk = false) {
      if (pending.has(imgIdx)) return false;
      pending.add(imgIdx);
      const job = { imgIdx, width, priority: priority === 0 ? 0 : 1, walk };
      (job.priority === 0 ? urgent : ahead).push(job);
      if (walk) walkWaiting += 1;
      pump();
      return true;
    },
    // Cancels every running fetch and drops every waiting job whose image `near` refuses; the
    // waiting jobs it accepts go first at priority 0 in their order. Then runs the queue. Returns
    // how many fetches were cancelled. (Dropped jobs come back through the background walk or when
    // their images come into view, so the queue never outgrows the view.)
    prioritize(near) {
      let cancelled = 0;
      for (const run of [...running.values()]) {
        if (!near(run.job.imgIdx)) {
          cancel(run);
          cancelled += 1;
        }
      }
      const kept = [];
      for (const job of urgent.concat(ahead)) {
        if (near(job.imgIdx)) {
          job.priority = 0;
          kept.push(job);
        } else {
          pending.delete(job.imgIdx);
          if (job.walk) walkWaiting -= 1;
        }
      }
      urgent = kept;
      ahead = [];
      pump();
      return cancelled;
    },
    // Drops the waiting jobs of the background walk (a new walk queues in its own order).
    dropWalk() {
      const keep = (job) => {
        if (!job.walk) return true;
        pending.delete(job.imgIdx);
        return false;
      };
      urgent = urgent.filter(keep);
      ahead = ahead.filter(keep);
      walkWaiting = 0;
    },
    // Cancels every running fetch and drops every waiting job with its pending mark.
    cancelAll() {
      for (const run of [...running.values()]) cancel(run);
      dropWaiting();
      Set.prototype.clear.call(pending);
    },
    // Cancels everything and starts a new epoch: fetches started before never report.
    reset() {
      epoch += 1;
      queue.cancelAll();
    },
    isPending: (imgIdx) => pending.has(imgIdx),
    // Running fetches.
    active: () => active,
    // Waiting jobs.
    waiting: () => urgent.length + ahead.length,
    // Waiting jobs of the background walk.
    walkWaiting: () => walkWaiting,
    // The waiting jobs in the order they will start, as {imgIdx, width, priority}.
    jobs: () => urgent.concat(ahead).map(({ imgIdx, width, priority }) => ({ imgIdx, width, priority })),
  };
  pending.clear = () => queue.reset();
  return queue;
}
