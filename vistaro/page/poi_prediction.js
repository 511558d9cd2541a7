// The offline-POI search behind the Location Painter's POI field: a search 200 ms after the last
// input of at least two characters, and only the answer to the latest search taken. Bridge
// answers arrive in the order their calls finish, so an older search can answer after a newer
// one; its answer belongs to a text the field no longer holds and is dropped. No DOM access.

// The pause after the last input before the search starts.
export const POI_SEARCH_DELAY_MS = 200;
// The fewest characters (trimmed) that start a search.
export const POI_SEARCH_MIN_CHARS = 2;

// Returns the search: input(query, country, city) with the trimmed texts of the POI field and
// the Country and City boxes restarts the wait and answers whether a search is coming (false for
// a query too short, which also drops every pending answer); cancel() drops the waiting search
// and every answer still to come. `search(query, country, city)` returns a promise of the host's
// list; `onPredictions(list)` receives the latest search's list (an empty list for no list);
// a failed search calls nothing. setTimeout/clearTimeout come from `timers`.
export function createPoiPrediction({ search, onPredictions, timers }) {
  let waiting = null;
  let latest = 0;  // number of the newest input; an answer is taken only under this number

  const cancel = () => {
    latest += 1;
    if (waiting !== null) {
      timers.clearTimeout(waiting);
      waiting = null;
    }
  };

  return {
    input(query, country, city) {
      cancel();
      if (query.length < POI_SEARCH_MIN_CHARS) return false;
      const ticket = latest;
      waiting = timers.setTimeout(() => {
        waiting = null;
        let answer;
        try {
          answer = Promise.resolve(search(query, country, city));
        } catch (error) {
          return;
        }
        answer.then((reply) => {
          if (ticket === latest) onPredictions(Array.isArray(reply) ? reply : []);
        }, () => {});
      }, POI_SEARCH_DELAY_MS);
      return true;
    },
    cancel,
    waiting: () => waiting !== null,
  };
}
