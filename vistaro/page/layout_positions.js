// A layout's positions, packed: one flat array per field instead of an object per card, so that a
// folder of 100,000 photos lays out and stays in memory as a handful of buffers whatever the
// fractions of its coordinates. Position p shows image idx[p] (-1: a group header, whose label is
// labels.get(p)) with its top-left corner at x[p], y[p] (px, may be fractional), w[p] wide and h[p]
// high. No DOM access.

export class PositionList {
  // An empty list with room for `capacity` positions (it grows when more are pushed).
  constructor(capacity = 0) {
    this.length = 0;
    this.idx = new Int32Array(capacity);
    this.x = new Float64Array(capacity);
    this.y = new Float64Array(capacity);
    this.w = new Float64Array(capacity);
    this.h = new Float64Array(capacity);
    this.labels = new Map();
  }

  // Returns a list of `records` ({idx, x, y, w, h, groupLabel for a header}) in their order.
  static from(records) {
    const list = new PositionList(records.length);
    for (const r of records) list.push(r.idx, r.x, r.y, r.w, r.h, r.groupLabel);
    return list;
  }

  // Appends a position; `groupLabel` is the label of a header (idx -1).
  push(idx, x, y, w, h, groupLabel = '') {
    if (this.length === this.idx.length) this.grow();
    const p = this.length++;
    this.idx[p] = idx;
    this.x[p] = x;
    this.y[p] = y;
    this.w[p] = w;
    this.h[p] = h;
    if (idx < 0) this.labels.set(p, String(groupLabel));
  }

  // Returns position `p` as a record {idx, x, y, w, h}, with `groupLabel` for a header; undefined
  // outside the list.
  at(p) {
    if (!Number.isInteger(p) || p < 0 || p >= this.length) return undefined;
    const record = { idx: this.idx[p], x: this.x[p], y: this.y[p], w: this.w[p], h: this.h[p] };
    if (record.idx < 0) record.groupLabel = this.labels.get(p);
    return record;
  }

  // The positions as records, in order.
  *[Symbol.iterator]() {
    for (let p = 0; p < this.length; p++) yield this.at(p);
  }

  // Doubles the room, keeping what is held.
  grow() {
    const room = Math.max(16, this.idx.length * 2);
    for (const field of ['idx', 'x', 'y', 'w', 'h']) {
      const wider = new this[field].constructor(room);
      wider.set(this[field]);
      this[field] = wider;
    }
  }
}
