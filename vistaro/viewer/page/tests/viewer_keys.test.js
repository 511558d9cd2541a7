// What Escape and Space do in the viewer, by where they are typed and whether a slideshow runs.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { KEY_COMMANDS, keyCommand } from '../viewer_keys.js';

test('keys give their commands', () => {
  const cases = [
    ['Escape', 'BODY', false, KEY_COMMANDS.CLOSE],
    ['Escape', 'BODY', true, KEY_COMMANDS.STOP_SLIDESHOW],
    ['Escape', 'TEXTAREA', false, KEY_COMMANDS.CLOSE],
    [' ', 'BODY', false, KEY_COMMANDS.TOGGLE_CINEMA],
    [' ', 'BODY', true, KEY_COMMANDS.TOGGLE_CINEMA],
    [' ', 'IMG', false, KEY_COMMANDS.TOGGLE_CINEMA],
    [' ', 'INPUT', false, null],
    [' ', 'TEXTAREA', true, null],
    ['a', 'BODY', false, null],
    ['Enter', 'BODY', true, null],
  ];
  for (const [key, tag, running, expected] of cases) {
    assert.equal(keyCommand(key, tag, running), expected, `${JSON.stringify(key)} on ${tag}, slideshow ${running}`);
  }
});
