
// ---- The file viewer: one file's patch or text, asked of the desk ----

let diffSheet = null;

function diffSheetBody(path) {
  if (!diffSheet || !diffSheet.isConnected) {
    diffSheet = showSheet('Diff', path, '', []);
    diffSheet.dataset.sheet = 'diff';
  }
  diffSheet.querySelector('h2').textContent = path;
  const body = diffSheet.querySelector('p');
  body.className = 'diff';
  return body;
}

function requestFileDiff(path) {
  const wanted = str(path).trim();
  if (!wanted) return;
  state.diffPath = wanted;
  const body = diffSheetBody(wanted);
  body.textContent = 'Loading…';
  if (!send({ type: 'GetFileDiff', data: { path: wanted } })) body.textContent = 'Phone is offline — reconnect to view the file.';
}

function fillFileDiff(data) {
  if (!isObject(data) || str(data.path) !== state.diffPath || !state.diffPath) return;
  const kind = str(data.kind);
  const text = str(data.text);
  const body = diffSheetBody(state.diffPath);
  body.replaceChildren();
  const lines = text.split('\n');
  if (kind === 'file' || (kind === 'clean' && text !== 'No uncommitted changes.')) {
    body.append(...lines.map((l) => el('div', 'dl', l)));
  } else if (kind === 'diff' || kind === 'new') {
    body.append(...lines.map((l) => {
      const line = el('div', 'dl', l);
      if (l.startsWith('+') && !l.startsWith('+++')) line.dataset.diff = 'add';
      else if (l.startsWith('-') && !l.startsWith('---')) line.dataset.diff = 'del';
      else if (l.startsWith('@@')) line.dataset.diff = 'hunk';
      return line;
    }));
  } else {
    body.append(el('div', 'msg', text || 'No preview.'));
    return;
  }
  if (data.truncated === true) body.append(el('div', 'note', 'Truncated — open the file on the desk for the rest.'));
}
