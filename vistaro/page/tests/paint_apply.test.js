// What a painter's Apply shows and logs.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { paintFailedLabel, paintJob, paintProgressText, reportPaintErrors } from '../paint_apply.js';

test('progress texts', () => {
  const cases = [
    ['location', 1, 'Writing location to 1 image...'],
    ['location', 2, 'Writing location to 2 images...'],
    ['keywords', 12, 'Writing keywords to 12 images...'],
  ];
  for (const [what, count, want] of cases) assert.equal(paintProgressText(what, count), want);
  assert.equal(paintFailedLabel('Keyword'), 'Keyword paint failed:');
});

test('only a reply with errors writes a warning, with the errors as they came', () => {
  const errors = [{ idx: 3, error: 'locked' }];
  const cases = [
    [{ updated: 2, errors: [] }, []],
    [{ updated: 1, errors }, [['Location paint errors:', errors]]],
    [{ updated: 1 }, []],
    [null, []],
  ];
  for (const [reply, want] of cases) {
    const lines = [];
    reportPaintErrors({ warn: (...args) => lines.push(args) }, 'Location', reply);
    assert.deepEqual(lines, want, JSON.stringify(reply));
  }
});

test('a paint job carries its text, its call, its console line and its failure label', () => {
  const lines = [];
  const call = () => null;
  const job = paintJob({ what: 'keywords', label: 'Keyword', count: 3, call, log: { warn: (...args) => lines.push(args) } });
  assert.equal(job.text, 'Writing keywords to 3 images...');
  assert.equal(job.call, call);
  assert.equal(job.failLabel, 'Keyword paint failed:');
  job.onAnswer({ updated: 0, errors: ['x'] });
  assert.deepEqual(lines, [['Keyword paint errors:', ['x']]]);
});
