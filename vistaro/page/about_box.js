// The About box: a modal over the page, made on first use and reused; every value is set as text.

// Shows the About box of `doc` for `info` ({name, version, author, description, credits}); does
// nothing without a name.
export function showAbout(doc, info) {
  if (!info || !info.name) return;
  let overlay = doc.getElementById('aboutOverlay');
  if (!overlay) {
    overlay = doc.createElement('div');
    overlay.id = 'aboutOverlay';
    overlay.className = 'modal-overlay';
    overlay.addEventListener('click', (event) => {
      if (event.target === overlay) overlay.classList.remove('shown');
    });
    doc.body.appendChild(overlay);
  }
  overlay.replaceChildren();
  const box = doc.createElement('div');
  box.className = 'modal-box about-box';
  const add = (tag, text, className) => {
    const element = doc.createElement(tag);
    if (text !== undefined) element.textContent = text;
    if (className) element.className = className;
    box.appendChild(element);
    return element;
  };
  add('h2', String(info.name));
  add('div', 'Version ' + String(info.version == null ? '' : info.version), 'about-version');
  const author = add('p');
  const label = doc.createElement('b');
  label.textContent = 'Author:';
  author.append(label, ' ' + String(info.author == null ? '' : info.author));
  add('p', String(info.description == null ? '' : info.description));
  const credits = Array.isArray(info.credits) ? info.credits : [];
  if (credits.length > 0) {
    const list = add('ul');
    for (const credit of credits) {
      const item = doc.createElement('li');
      item.textContent = String(credit);
      list.appendChild(item);
    }
  }
  const footer = add('div', undefined, 'modal-footer');
  const closeButton = doc.createElement('button');
  closeButton.textContent = 'Close';
  closeButton.addEventListener('click', () => overlay.classList.remove('shown'));
  footer.appendChild(closeButton);
  overlay.appendChild(box);
  overlay.classList.add('shown');
}
