// The tool controller: activation and every way a tool ends, the selection, area selection, the
// toolbar-button drag and its one-shot guard, Apply and its progress.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { createReleaseClickGuard, createToolController, isSelectAllKey } from '../tool_controller.js';
import { PositionList } from '../layout_positions.js';
import { createState } from '../state.js';
import { createFakeTimers } from './fake_timers.js';

// A page with four registered tools whose calls are recorded.
function setup() {
  const S = createState();
  const timers = createFakeTimers();
  const events = [];
  const ui = {
    active: new Set(),
    panels: new Map(),
    bar: null,
    fills: [],
    progress: null,
    setToolActive(name, on) { if (on) this.active.add(name); else this.active.delete(name); },
    setCrosshair(on) { this.crosshair = on; },
    showPanel(panel, on) { this.panels.set(panel, on); },
    setToolbarVisible(on) { this.toolbar = on; },
    renderSelection() { this.marks = [...S.selectedImages]; },
    showActionBar(text) { this.bar = text; },
    showProgress(text) { this.progress = text; },
    setProgressFill(pct, animated) { this.fills.push([pct, animated]); },
    hideProgress() { this.progress = null; },
    outcomes: [],
    showOutcome(notice) { this.outcomes.push(notice); },
  };
  const log = { lines: [], error(...a) { this.lines.push(['error', ...a]); }, warn(...a) { this.lines.push(['warn', ...a]); } };
  const tools = createToolController(S, ui, timers, log);
  for (const name of ['location', 'keyword', 'trash', 'personal']) {
    const panel = name === 'location' || name === 'keyword' ? { name: name + 'Panel' } : null;
    tools.register(name, {
      panel,
      activate() { events.push('on ' + name); },
      deactivate() { events.push('off ' + name); },
      apply(indices) { events.push('apply ' + name + ' ' + indices.join(',')); },
      fillFromImage(idx) { events.push('fill ' + name + ' ' + idx); },
    });
  }
  return { S, timers, ui, log, tools, events };
}

test('activation shows the panel; the same button, another tool, Cancel and collapsing end it', () => {
  const { S, ui, tools, events } = setup();
  const ends = [
    ['its own button', () => tools.activate('location')],
    ['another tool', () => tools.activate('trash')],
    ['Cancel', () => tools.cancel()],
    ['collapsing the toolbar', () => tools.toggleToolbar()],
  ];
  for (const [name, end] of ends) {
    S.toolbarVisible = true;
    events.length = 0;
    tools.activate('location');
    S.locationConfig = { name: 'x' };
    S.keywordConfig = ['a'];
    tools.toggle(3);
    assert.equal(ui.bar, '1 image selected', name);
    assert.equal(ui.crosshair, true, name);
    assert.equal(ui.panels.get(tools.tool('location').panel), true, name);
    end();
    assert.equal(ui.panels.get(tools.tool('location').panel), false, name);
    assert.equal(ui.active.has('location'), false, name);
    assert.deepEqual([...S.selectedImages], [], name);
    assert.equal(ui.bar, null, name);
    assert.equal(S.locationConfig, null, name);
    assert.deepEqual(S.keywordConfig, [], name);
    assert.deepEqual(events.slice(0, 2), ['on location', 'off location'], name);
    tools.deactivate();
  }
  assert.equal(ui.toolbar, false);
});

test('selection toggles, select-all takes only the view, the bar counts', () => {
  const { S, ui, tools } = setup();
  tools.toggle(1);
  assert.equal(ui.bar, null, 'no tool: no bar');
  tools.clearSelection();
  tools.activate('trash');
  S.viewIndices = [0, 2, 5];
  tools.toggle(9);
  tools.selectAll();
  assert.deepEqual([...S.selectedImages].sort(), [0, 2, 5, 9]);
  assert.equal(ui.bar, '4 images selected');
  tools.toggle(9);
  assert.deepEqual(ui.marks.sort(), [0, 2, 5]);
});

test('Ctrl or Cmd with "a" is taken only with a tool active and the keys not owned elsewhere', () => {
  const S = createState();
  const key = (k, ctrlKey, metaKey) => ({ key: k, ctrlKey, metaKey });
  assert.equal(isSelectAllKey(key('a', true, false), S, false), false);
  S.activeTool = 'keyword';
  const cases = [
    [key('a', true, false), false, true],
    [key('a', false, true), false, true],
    [key('A', true, false), false, true],
    [key('a', false, false), false, false],
    [key('b', true, false), false, false],
    [key('a', true, false), true, false],
  ];
  for (const [event, owned, taken] of cases) assert.equal(isSelectAllKey(event, S, owned), taken, JSON.stringify([event, owned]));
});

test('a press moved less than 8 pixels stays a click; a longer move selects by rectangle and eats one click', () => {
  const { S, tools } = setup();
  S.positions = PositionList.from([
    { idx: -1, x: 10, y: 10, w: 400, h: 30 },
    { idx: 4, x: 10, y: 46, w: 100, h: 100 },
    { idx: 7, x: 10, y: 600, w: 100, h: 100 },
  ]);
  const grid = { left: 0, top: 0, scrollTop: 500 };
  tools.areaPress(20, 60);
  assert.equal(tools.areaMove(25, 65), null, 'no tool: no area selection');
  tools.activate('keyword');

  tools.areaPress(20, 120);
  assert.equal(tools.areaMove(27, 127), null);
  assert.equal(tools.areaRelease(27, 127, grid), false);
  assert.equal(tools.cardClick(7), true);
  assert.deepEqual([...S.selectedImages], [7], 'a click toggles');

  S.selectedImages.add(4);
  tools.areaPress(20, 120);
  assert.deepEqual(tools.areaMove(28, 90), { left: 20, top: 90, width: 8, height: 30 });
  assert.equal(tools.areaRelease(30, 110, grid), true);
  assert.deepEqual([...S.selectedImages].sort(), [4, 7], 'a rectangle only adds');
  assert.equal(tools.cardClick(7), true, 'the click after a rectangle is ignored');
  assert.deepEqual([...S.selectedImages].sort(), [4, 7]);
  tools.cardClick(7);
  assert.deepEqual([...S.selectedImages], [4], 'the next click toggles again');

  // A photo scrolled away above is selected through its computed position.
  tools.areaPress(5, -460);
  tools.areaMove(50, -400);
  tools.areaRelease(50, -400, grid);
  assert.equal(S.selectedImages.has(4), true);
});

test('a card click opens the viewer without a tool and is taken with one', () => {
  const { tools } = setup();
  assert.equal(tools.cardClick(1), false);
  tools.activate('personal');
  assert.equal(tools.cardClick(1), true);
});

test('a button drag dropped on a photo switches the painter and fills it; the release click alone is swallowed', () => {
  const { S, timers, tools, events } = setup();
  tools.activate('location');
  tools.toggle(2);
  events.length = 0;
  tools.buttonPress('keyword', 100, 100);
  assert.equal(tools.buttonMove(104, 96), 'still');
  assert.equal(tools.buttonMove(110, 100), 'drag');
  assert.equal(tools.buttonRelease(6), true);
  assert.deepEqual(events, ['off location', 'on keyword', 'fill keyword 6']);
  assert.equal(S.activeTool, 'keyword');
  assert.deepEqual([...S.selectedImages], [], 'the switch empties the selection');
  assert.equal(tools.consumeReleaseClick(), true, 'the click of this release');
  assert.equal(tools.consumeReleaseClick(), false, 'and no later one');

  // Released off any card: nothing changes and, as no click came in the release's task, the
  // user's next click is not swallowed.
  events.length = 0;
  tools.buttonPress('location', 100, 100);
  tools.buttonMove(100, 140);
  assert.equal(tools.buttonRelease(null), true);
  assert.deepEqual(events, []);
  timers.advance(0);
  assert.equal(tools.consumeReleaseClick(), false);

  // A plain press and release on the button is no drag; other buttons are never dragged.
  tools.buttonPress('location', 100, 100);
  assert.equal(tools.buttonRelease(3), false);
  tools.buttonPress('trash', 100, 100);
  assert.equal(tools.buttonMove(200, 200), 'none');
  assert.equal(tools.consumeReleaseClick(), false);
});

test('the drop on a photo keeps an already active painter and its selection', () => {
  const { S, tools, events } = setup();
  tools.activate('keyword');
  tools.toggle(1);
  events.length = 0;
  tools.buttonPress('keyword', 0, 0);
  tools.buttonMove(0, 8);
  tools.buttonRelease(4);
  assert.deepEqual(events, ['fill keyword 4']);
  assert.deepEqual([...S.selectedImages], [1]);
});

test('the release guard disarms when its task ends without a click', () => {
  const timers = createFakeTimers();
  const guard = createReleaseClickGuard(timers);
  guard.arm();
  assert.equal(guard.armed(), true);
  timers.advance(0);
  assert.equal(guard.consume(), false);
});

test('Apply hands the selection to the active tool; nothing without a tool or a selection', () => {
  const { tools, events } = setup();
  tools.apply();
  tools.activate('trash');
  events.length = 0;
  tools.apply();
  tools.toggle(5);
  tools.toggle(3);
  tools.apply();
  assert.deepEqual(events, ['apply trash 5,3']);
});

test('run shows the progress at 30 then 70 percent, tells how it went and ends the tool on an answer or a failure', async () => {
  for (const outcome of ['answer', 'failure']) {
    const { S, timers, ui, log, tools } = setup();
    tools.activate('personal');
    tools.toggle(1);
    let settle;
    const answered = [];
    const done = tools.run({
      text: 'Working...',
      call: () => new Promise((resolve, reject) => { settle = outcome === 'answer' ? () => resolve({ n: 1 }) : () => reject(new Error('gone')); }),
      onAnswer: (answer) => answered.push(answer),
      describe: (answer) => ({ text: 'did ' + answer.n, failures: [], failed: false }),
      failLabel: 'op failed:',
      failText: 'Working',
    });
    assert.equal(ui.progress, 'Working...');
    assert.deepEqual(ui.fills, [[0, false], [30, true]]);
    timers.advance(499);
    assert.equal(ui.fills.length, 2);
    timers.advance(1);
    assert.deepEqual(ui.fills.at(-1), [70, true]);
    assert.equal(S.activeTool, 'personal', 'active while the host works');
    settle();
    await done;
    assert.equal(ui.progress, null, outcome);
    assert.equal(S.activeTool, null, outcome);
    assert.equal(ui.bar, null, outcome);
    if (outcome === 'answer') {
      assert.deepEqual(answered, [{ n: 1 }]);
      assert.deepEqual(log.lines, []);
      assert.deepEqual(ui.outcomes, [{ text: 'did 1', failures: [], failed: false }]);
    } else {
      assert.deepEqual(answered, []);
      assert.equal(log.lines[0][1], 'op failed:');
      assert.deepEqual(ui.outcomes, [{ text: 'Working failed: gone', failures: [], failed: true }]);
    }
  }
});

test('the default progress text, and hiding it stops the second step', () => {
  const { timers, ui, tools } = setup();
  tools.showProgress();
  assert.equal(ui.progress, 'Processing...');
  tools.hideProgress();
  timers.advance(1000);
  assert.deepEqual(ui.fills, [[0, false], [30, true]]);
});
