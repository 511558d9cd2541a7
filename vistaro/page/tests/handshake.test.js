// initApp runs exactly once, when the document has loaded and the host is reachable, however the
// page learns of the host.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createHandshake, HOST_POLL_MS } from '../handshake.js';
import { createFakeTimers } from './fake_timers.js';

function setUp(hostThere) {
  const timers = createFakeTimers();
  const world = { host: hostThere, inits: 0, timers };
  world.handshake = createHandshake({
    hasHost: () => world.host,
    initApp: () => { world.inits += 1; },
    setInterval: timers.setInterval,
    clearInterval: timers.clearInterval,
  });
  return world;
}

test('a host already present waits only for the document', () => {
  const w = setUp(true);
  w.handshake.start();
  assert.equal(w.inits, 0);
  w.handshake.documentReady();
  assert.equal(w.inits, 1);
  w.handshake.hostReady();
  w.handshake.documentReady();
  assert.equal(w.inits, 1);
  assert.equal(w.timers.pending(), 0);
});

test('the ready event starts the page once and stops the poll', () => {
  const w = setUp(false);
  w.handshake.start();
  w.handshake.documentReady();
  w.timers.advance(HOST_POLL_MS * 3);
  assert.equal(w.inits, 0);
  w.host = true;
  w.handshake.hostReady();
  assert.equal(w.inits, 1);
  w.timers.advance(HOST_POLL_MS * 5);
  assert.equal(w.inits, 1);
  assert.equal(w.timers.pending(), 0);
});

test('without the event the 200 ms poll finds the host', () => {
  const w = setUp(false);
  w.handshake.start();
  w.handshake.documentReady();
  w.timers.advance(HOST_POLL_MS - 1);
  w.host = true;
  assert.equal(w.inits, 0);
  w.timers.advance(1);
  assert.equal(w.inits, 1);
  assert.deepEqual(w.handshake.state, { _domReady: true, _apiReady: true, _initDone: true });
  w.handshake.hostReady();
  assert.equal(w.inits, 1);
});

test('a host found before the document loads starts the page when it has', () => {
  const w = setUp(false);
  w.handshake.start();
  w.host = true;
  w.timers.advance(HOST_POLL_MS);
  assert.equal(w.inits, 0);
  w.handshake.documentReady();
  assert.equal(w.inits, 1);
});
