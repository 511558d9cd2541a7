// The Corrupt Image Manager's state and its row selection: plain clicks, Ctrl toggles, Shift
// ranges from the anchor and select-all. Rows are positions in the list shown. No DOM access.

// Returns a fresh manager state: the list shown (`data`), the registry list (`corruptData`), the
// selection, the Shift anchor (-1: none) and the mode.
export function createCorruptState() {
  return {
    data: [],
    corruptData: [],
    selected: new Set(),
    lastClicked: -1,
    show1Star: false,
  };
}

// Forgets the selection and the anchor.
export function clearSelection(state) {
  state.selected.clear();
  state.lastClicked = -1;
}

// Applies a click on row `index` with the keys held ({shift, ctrl}; Meta counts as Ctrl): Shift
// with an anchor selects the range to it (added to the selection with Ctrl too), Ctrl toggles the
// row, a plain click selects the row alone. The row becomes the anchor.
export function clickRow(state, index, keys = {}) {
  const { selected } = state;
  if (keys.shift && state.lastClicked >= 0) {
    if (!keys.ctrl) selected.clear();
    const low = Math.min(state.lastClicked, index);
    const high = Math.max(state.lastClicked, index);
    for (let row = low; row <= high; row += 1) selected.add(row);
  } else if (keys.ctrl) {
    if (selected.has(index)) selected.delete(index);
    else selected.add(index);
  } else {
    selected.clear();
    selected.add(index);
  }
  state.lastClicked = index;
}

// Selects every row of the list shown; the anchor stays. Returns false (changing nothing) when
// the list is empty.
export function selectAll(state) {
  if (state.data.length === 0) return false;
  for (let row = 0; row < state.data.length; row += 1) state.selected.add(row);
  return true;
}

// Returns the selected rows in ascending order.
export function selectedRows(state) {
  return [...state.selected].sort((a, b) => a - b);
}

// Returns the selected records in ascending row order.
export function selectedRecords(state) {
  return selectedRows(state)
    .map((row) => state.data[row])
    .filter((record) => record !== undefined);
}

// Returns the record at the lowest selected row, or null without a selection.
export function firstSelected(state) {
  const records = selectedRecords(state);
  return records.length > 0 ? records[0] : null;
}

// Shows `list` (the registry list itself in the corrupt mode) and forgets the selection.
export function showList(state, list, show1Star) {
  state.data = list;
  state.show1Star = show1Star;
  clearSelection(state);
}
