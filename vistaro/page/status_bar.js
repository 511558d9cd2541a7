// The loading bar and the status bar's texts. Every text is set as text, never as markup.

import { workerStatusText } from './format.js';

// Returns the status bar over the page's elements; the timers are the window's.
export function createStatusBar(doc, timers) {
  const bar = doc.getElementById('loadingBar');
  const count = doc.getElementById('statusCount');
  const activity = doc.getElementById('statusActivity');
  const workers = doc.getElementById('statusWorkers');
  let barTimer = null;
  let activityTimer = null;

  const setBar = (percent) => {
    if (barTimer !== null) {
      timers.clearTimeout(barTimer);
      barTimer = null;
    }
    bar.style.width = percent + '%';
  };
  const setActivity = (text) => {
    if (activityTimer !== null) {
      timers.clearTimeout(activityTimer);
      activityTimer = null;
    }
    activity.textContent = text == null ? '' : String(text);
  };

  return {
    setBar,
    setActivity,
    setCount(text) { count.textContent = text; },
    setWorkers(n, summary) { workers.textContent = workerStatusText(n, summary == null ? '' : String(summary)); },
    // The end of a folder's load: the bar full, then empty after 1 s; "Ready", cleared after 3 s.
    complete() {
      setBar(100);
      barTimer = timers.setTimeout(() => {
        barTimer = null;
        bar.style.width = '0%';
      }, 1000);
      setActivity('Ready');
      activityTimer = timers.setTimeout(() => {
        activityTimer = null;
        activity.textContent = '';
      }, 3000);
    },
  };
}
