// The Keyword Painter's rules: the six slots' suggestions, the keywords they send and the copy
// from a photo's record. No DOM access.

// How many keyword slots the panel has.
export const KEYWORD_SLOTS = 6;
// How many suggestions a slot shows at most.
export const MAX_KEYWORD_SUGGESTIONS = 10;

const text = (value) => (typeof value === 'string' ? value : '');

// Returns the suggestions of slot `slot` for the slots' texts `slotTexts`: the keywords of
// `allKeywords` (in its order, spelled as there) containing the slot's trimmed text in any case
// and equal (in any case) to no filled slot's text, this slot's included; at most 10; none for
// an empty slot.
export function keywordSuggestions(allKeywords, slotTexts, slot) {
  const typed = text(slotTexts[slot]).trim().toLowerCase();
  if (typed === '') return [];
  const taken = new Set(slotTexts.map((value) => text(value).trim().toLowerCase()).filter((value) => value !== ''));
  const found = [];
  for (const keyword of Array.isArray(allKeywords) ? allKeywords : []) {
    if (typeof keyword !== 'string') continue;
    const folded = keyword.toLowerCase();
    if (!folded.includes(typed) || taken.has(folded)) continue;
    found.push(keyword);
    if (found.length === MAX_KEYWORD_SUGGESTIONS) break;
  }
  return found;
}

// Returns the keywords to paint: the trimmed texts of the filled slots in slot order, repeats kept.
export function selectedKeywords(slotTexts) {
  return slotTexts.map((value) => text(value).trim()).filter((value) => value !== '');
}

// Returns the six slot texts that a copy from the photo record `record` gives: its first six
// keywords, the remaining slots empty.
export function keywordsFromRecord(record) {
  const keywords = Array.isArray(record.keywords) ? record.keywords.filter((k) => typeof k === 'string') : [];
  const slots = [];
  for (let i = 0; i < KEYWORD_SLOTS; ++i) slots.push(i < keywords.length ? keywords[i] : '');
  return slots;
}
