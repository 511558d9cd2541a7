// Watching one AI analysis of the viewer's photo, without the page: the run is started, then its
// outcome is collected with poll_ai. A finished run's record ends the watch at once, so does an
// error outcome; when the server holds no outcome (another viewer collected it) the photo's record
// is compared with the one taken before the run (without that record the watch waits for a
// finished outcome or gives up). Timers are injected so tests run them by hand.

import { describedDifferently } from './viewer_fields.js';

export const AI_FIRST_POLL_MS = 3000;  // the first look, after the run has had time to start
export const AI_POLL_MS = 2000;        // every later look
export const AI_MAX_POLLS = 75;        // the 76th look gives up
export const AI_TIMED_OUT = 'AI analysis timed out';

// Makes an AI watch.
//   api:    {get(action, params)} naming the image the watch is for; always resolves
//   timers: {setTimeout, clearTimeout}
//   done(record):  the run finished; `record` is the photo's image_info after it
//   failed(text):  the run failed, could not start, or was given up
// start() does nothing while a watch runs; watching() tells whether one does.
export function createAiWatch({ api, timers, done, failed }) {
  let active = false;
  let polls = 0;
  let before = null;
  let timer = null;

  function finish(report, value) {
    active = false;
    if (timer !== null) timers.clearTimeout(timer);
    timer = null;
    report(value);
  }

  function later(ms) {
    timer = timers.setTimeout(() => {
      timer = null;
      look();
    }, ms);
  }

  async function look() {
    if (!active) return;
    polls += 1;
    if (polls > AI_MAX_POLLS) {
      finish(failed, AI_TIMED_OUT);
      return;
    }
    const outcome = await api.get('poll_ai');
    if (!active) return;
    if (outcome.status === 'running') {
      later(AI_POLL_MS);
    } else if (outcome.status === 'none') {
      const record = await api.get('get_info');
      if (!active) return;
      if (!record.error && before !== null && describedDifferently(record, before)) finish(done, record);
      else later(AI_POLL_MS);
    } else if (outcome.error) {
      finish(failed, String(outcome.error));
    } else {
      finish(done, outcome);
    }
  }

  async function start() {
    if (active) return;
    active = true;
    polls = 0;
    const record = await api.get('get_info');
    before = record.error ? null : record;
    const reply = await api.get('start_ai');
    if (!active) return;
    if (reply.error) {
      finish(failed, String(reply.error));
      return;
    }
    later(AI_FIRST_POLL_MS);
  }

  return {
    start,
    watching: () => active,
    polls: () => polls,
  };
}
