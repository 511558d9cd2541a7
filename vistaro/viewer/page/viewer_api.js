// The viewer page's two requests to the loopback server's JSON actions. Both name the image the
// viewer shows at the moment of the request and both always resolve: a request that fails, or a
// reply that is not a JSON object, resolves with {error: text}.

// Returns the reply's JSON object, or {error} for a failed request or any other reply.
async function settle(request) {
  try {
    const response = await request;
    const reply = await response.json();
    if (reply === null || typeof reply !== 'object' || Array.isArray(reply)) {
      return { error: `Unexpected reply (HTTP ${response.status})` };
    }
    return reply;
  } catch (failure) {
    const text = failure && failure.message ? failure.message : String(failure);
    return { error: text || 'Request failed' };
  }
}

// Returns {get, post} over `fetchFn` (the page's fetch): `base` is the address of the actions
// (no trailing slash), `currentIdx()` the image index every request names.
export function createApi({ base, currentIdx, fetchFn }) {
  return {
    // GET of an action: base/action?idx=N&key=value..., each value encoded as a URI component.
    get(action, params = {}) {
      let address = `${base}/${action}?idx=${currentIdx()}`;
      for (const [key, value] of Object.entries(params)) {
        address += `&${key}=${encodeURIComponent(String(value))}`;
      }
      return settle(Promise.resolve().then(() => fetchFn(address)));
    },
    // POST of `body` as JSON to base/action, its idx set to the current index first.
    post(action, body = {}) {
      body.idx = currentIdx();
      return settle(Promise.resolve().then(() => fetchFn(`${base}/${action}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      })));
    },
  };
}
