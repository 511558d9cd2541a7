// The notice a tool's Apply shows once the host has answered.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { paintDoneText } from '../paint_apply.js';
import { trashDoneText } from '../photo_trash.js';
import { personalDoneText } from '../private_photos.js';
import { callFailedNotice, outcomeNotice } from '../tool_outcome.js';

// A page state whose photos 0 to 2 have records with names; photo 3 has only its path.
function page() {
  return {
    metadata: [{ name: 'a.jpg' }, { name: 'b.jpg' }, { name: 'c.jpg' }],
    images: [{ path: '/p/a.jpg' }, { path: '/p/b.jpg' }, { path: '/p/c.jpg' }, { path: '/p/d.png' }],
  };
}

const READ_ONLY = 'The folder is read-only, so the photo cannot be written: /p — Error: Error renaming temporary file';

test('the counts add up and every failure names its photo and the host\'s reason', () => {
  const cases = [
    ['all written', (n) => paintDoneText('location', n), 3, [],
      { text: 'Location written to 3 images.', failures: [], failed: false }],
    ['one failed', (n) => paintDoneText('keywords', n), 2, [{ idx: 1, error: READ_ONLY }],
      { text: 'Keywords written to 2 images, 1 image failed:', failures: [{ name: 'b.jpg', reason: READ_ONLY }], failed: true }],
    ['none written', trashDoneText, 0, [{ idx: 0, error: 'busy' }, { idx: 3, error: 'gone' }],
      { text: '0 images moved to the Recycle Bin, 2 images failed:',
        failures: [{ name: 'a.jpg', reason: 'busy' }, { name: 'd.png', reason: 'gone' }], failed: true }],
    ['a refused request', (n) => paintDoneText('location', n), 0, [{ error: 'lat must be a number from -90 to 90' }],
      { text: 'Location written to 0 images:', failures: [{ name: '', reason: 'lat must be a number from -90 to 90' }],
        failed: true }],
    ['no reason, no record', (n) => personalDoneText(false, n), 1, [{ idx: 7 }],
      { text: '1 image unmarked as private, 1 image failed:', failures: [{ name: 'image 7', reason: 'no reason given' }],
        failed: true }],
    ['a reply without counts', (n) => personalDoneText(true, n), undefined, undefined,
      { text: '0 images marked as private.', failures: [], failed: false }],
  ];
  for (const [name, done, count, errors, want] of cases) {
    assert.deepEqual(outcomeNotice(page(), done, count, errors), want, name);
  }
});

test('a call that failed as a whole says what failed and why', () => {
  assert.deepEqual(callFailedNotice('Writing location', new Error('the page was not updated: gone')),
    { text: 'Writing location failed: the page was not updated: gone', failures: [], failed: true });
  assert.equal(callFailedNotice('Moving to the Recycle Bin', 'no host').text, 'Moving to the Recycle Bin failed: no host');
});
