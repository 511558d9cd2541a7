// The viewer page's state: the values the page was built with (its JSON data block) and the
// script's own variables, kept in one object that the page's modules share.

// Returns the data block's values from its JSON text; a missing or unreadable block gives {}.
export function parsePageData(text) {
  if (typeof text !== 'string' || text.trim() === '') return {};
  try {
    const data = JSON.parse(text);
    return data !== null && typeof data === 'object' && !Array.isArray(data) ? data : {};
  } catch (failure) {
    return {};
  }
}

// Returns a finite number, or `fallback`.
function numberOr(value, fallback) {
  const number = Number(value);
  return value !== null && value !== '' && Number.isFinite(number) ? number : fallback;
}

// Returns the viewer's state for the page data `data`.
export function createViewerState(data) {
  return {
    // Written by the page's builder.
    _apiBase: typeof data._apiBase === 'string' ? data._apiBase : '',
    _viewerIdx: numberOr(data._viewerIdx, 0),        // the image every request names; follows the slides
    _launchSlideshow: data._launchSlideshow === true,
    _customPOIs: Array.isArray(data._customPOIs) ? data._customPOIs : [],
    _origW: numberOr(data._origW, 0),
    _origDate: typeof data._origDate === 'string' ? data._origDate : '',
    // Zoom and pan of the main image.
    _zoom: 1,
    _panX: 0,
    _panY: 0,
    _dragging: false,
    _dragSX: 0,
    _dragSY: 0,
    _panSX: 0,
    _panSY: 0,
    // Cinema mode and the slideshow.
    _cinemaMode: false,
    _slideshowTimer: null,
    _slideshowPreloaded: null,
    _slideTransitioning: false,
    // The fields hold edits not yet saved; the ids of the fields the user has typed in.
    _dirty: false,
    _touched: new Set(),
    // The information panel: the image whose values it shows (every request of the panel names
    // it), the paths its File and Path rows copy, the keyword list its keyword text was built
    // from (null while unknown), the field texts its record gave, whether its values were read from the photo, a save waiting for
    // that, and a save under way.
    _panelIdx: numberOr(data._viewerIdx, 0),
    _filePath: typeof data._filePath === 'string' ? data._filePath : '',
    _folderPath: typeof data._folderPath === 'string' ? data._folderPath : '',
    _loadedKeywords: Array.isArray(data._keywords) ? data._keywords.map(String) : null,
    // The text each field showed when it was last filled ({inputId: text}), from the page or a
    // record: a field whose text differs from it holds an edit.
    _loadedFields: {},
    _panelRead: numberOr(data._origW, 0) > 0,
    _saveWaiting: false,
    _saving: false,
    // The status line's fade timer, the AI-skip switch and the refresh poll's count.
    _statusTimer: null,
    _skipState: false,
    _pollCount: 0,
  };
}
