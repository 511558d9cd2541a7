// The menu bar: one dropdown open at a time, switching on hover while one is open, closed by any
// click outside; each entry runs `menuAction` with its key. Entries whose host call is missing
// stay disabled.

// Wires the menu bar of `doc`; `run(key)` runs an entry's action. Returns {close, enableFor(host)}.
export function wireMenuBar(doc, run) {
  const bar = doc.getElementById('menuBar');
  let open = null;

  const close = () => {
    if (open !== null) {
      open.classList.remove('open');
      open = null;
    }
  };
  const show = (item) => {
    close();
    item.classList.add('open');
    open = item;
  };

  for (const item of bar.querySelectorAll('.menu-item')) {
    item.addEventListener('click', (event) => {
      if (event.target.closest('.menu-dropdown')) return;
      if (open === item) close();
      else show(item);
    });
    item.addEventListener('mouseenter', () => {
      if (open !== null && open !== item) show(item);
    });
  }
  for (const entry of bar.querySelectorAll('.menu-entry')) {
    entry.addEventListener('click', (event) => {
      event.stopPropagation();
      if (entry.classList.contains('disabled')) return;
      run(entry.dataset.action);
    });
  }
  doc.addEventListener('click', (event) => {
    if (!bar.contains(event.target)) close();
  });

  return {
    close,
    openId: () => (open === null ? null : open.dataset.menu),
    // Disables every entry whose host call the host does not offer.
    enableFor(host) {
      for (const entry of bar.querySelectorAll('.menu-entry[data-host]')) {
        if (!host || typeof host[entry.dataset.host] !== 'function') entry.classList.add('disabled');
      }
    },
  };
}
