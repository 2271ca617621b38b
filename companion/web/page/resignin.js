// ---- Provider re-sign-in ----
// Signs the desk in to Grok again from the phone: a button asks the desk to
// start the provider's device sign-in, and the code the provider issues is
// shown with a link to its sign-in page. It stands in front of `render`:
// the three provider events stop here, every other event goes on unchanged.
// RESIGNIN_ISSUER_HOST (set by the server before this text) is the host of
// the issuer the desk signs in at; the other host a link may use is the one
// of the address the provider gave the desk in the same event.
const RESIGNIN_RESTORE_MS = 4000;
const RESIGNIN_LABEL = 'Reconnect Grok';
const RESIGNIN_TAKEN = new Set(['ProviderAuthStatus', 'DeviceAuthorization', 'DeviceAuthorizationComplete']);
const resign = { connected: false, pending: 0, layer: null, button: null };

const isGrok = (d) => !!d && typeof d === 'object' && typeof d.provider === 'string' && d.provider.toLowerCase() === 'grok';
const textOf = (v) => (typeof v === 'string' ? v : '');

function resignStyle() {
  const style = document.createElement('style');
  style.textContent = [
    '#resignin { position: fixed; right: 10px; z-index: 40; padding: 6px 10px; border-radius: 8px;',
    '  border: 1px solid var(--line, #2a3a2e); background: #0b140e; color: inherit; font: inherit; font-size: 13px; }',
    '#resignin[hidden], #resignin-layer[hidden] { display: none; }',
    '#resignin:disabled { opacity: .6; }',
    '#resignin-layer { position: fixed; inset: 0; z-index: 60; display: flex; align-items: center; justify-content: center;',
    '  padding: 16px; background: rgba(0, 0, 0, .72); backdrop-filter: blur(6px); -webkit-backdrop-filter: blur(6px); }',
    '#resignin-layer .card { width: 100%; max-width: 420px; box-sizing: border-box; padding: 18px; border-radius: 12px;',
    '  background: #0b140e; border: 1px solid var(--line, #2a3a2e); }',
    '#resignin-layer h2 { margin: 0 0 8px; font-size: 18px; }',
    '#resignin-layer .note { margin: 0 0 14px; opacity: .85; }',
    '#resignin-layer .code { font-size: 28px; letter-spacing: .3em; font-weight: 700; text-align: center; margin: 0 0 16px;',
    '  overflow-wrap: anywhere; user-select: all; -webkit-user-select: all; max-height: 40vh; overflow-y: auto; }',
    '#resignin-layer .actions { display: flex; gap: 8px; flex-wrap: wrap; }',
    '#resignin-layer .actions > * { flex: 1; padding: 8px; border-radius: 8px; text-align: center; font: inherit;',
    '  border: 1px solid var(--line, #2a3a2e); background: transparent; color: inherit; text-decoration: none; }',
  ].join('\n');
  document.head.append(style);
}

// Just below the codec deck (else the header), whatever its height: over
// the deck it would hide the agent's portrait and its bubble.
function placeResignButton() {
  const above = document.getElementById('deck') || document.getElementById('top');
  resign.button.style.top = ((above ? above.getBoundingClientRect().bottom : 0) + 6) + 'px';
}

function restoreResignButton() {
  resign.pending = 0;
  resign.button.disabled = false;
  resign.button.textContent = RESIGNIN_LABEL;
  resign.button.hidden = resign.connected;
}

function requestResign() {
  if (!send({ type: 'Reauthenticate', data: { provider: 'grok' } })) {
    meta('err', 'Reconnect request not sent; phone is offline.');
    return;
  }
  resign.button.disabled = true;
  resign.button.textContent = 'Preparing Grok...';
  const mine = ++resign.pending;
  // Only a wait that nothing has answered since ends here.
  setTimeout(() => {
    if (resign.pending === mine && resign.button.disabled) restoreResignButton();
  }, RESIGNIN_RESTORE_MS);
}

// The link to show: https, on the issuer's host or on the host of the
// address the provider gave; otherwise none.
function resignLink(d) {
  const link = textOf(d.verification_uri_complete) || textOf(d.verification_uri);
  const hosts = new Set();
  if (RESIGNIN_ISSUER_HOST) hosts.add(String(RESIGNIN_ISSUER_HOST).toLowerCase());
  try { hosts.add(new URL(textOf(d.verification_uri)).hostname.toLowerCase()); } catch { /* no second host */ }
  let url = null;
  try { url = new URL(link); } catch { return null; }
  if (url.protocol !== 'https:' || !url.hostname || !hosts.has(url.hostname.toLowerCase())) return null;
  return url.href;
}

function hideResignLayer() {
  if (resign.layer) resign.layer.remove();
  resign.layer = null;
}

function showResignLayer(code, link) {
  hideResignLayer();
  const el = (tag, cls, text) => {
    const node = document.createElement(tag);
    if (cls) node.className = cls;
    if (text !== undefined) node.textContent = text;
    return node;
  };
  const layer = el('div');
  layer.id = 'resignin-layer';
  layer.setAttribute('role', 'dialog');
  layer.setAttribute('aria-modal', 'true');
  const box = el('div', 'card');
  const open = el('a', 'open', 'Open xAI sign-in');
  open.href = link;
  open.target = '_blank';
  open.rel = 'noopener noreferrer';
  open.referrerPolicy = 'no-referrer';
  const copy = el('button', 'copy', 'Copy code');
  copy.type = 'button';
  const codeNode = el('div', 'code', code);
  copy.addEventListener('click', async () => {
    try {
      if (!navigator.clipboard || !navigator.clipboard.writeText) throw new Error('no clipboard');
      await navigator.clipboard.writeText(code);
      copy.textContent = 'Copied';
    } catch {
      copy.textContent = 'Select the code';
      const range = document.createRange();
      range.selectNodeContents(codeNode);
      const selection = window.getSelection();
      selection.removeAllRanges();
      selection.addRange(range);
    }
  });
  const hide = el('button', 'hide', 'Hide');
  hide.type = 'button';
  hide.addEventListener('click', hideResignLayer);
  const actions = el('div', 'actions');
  actions.append(open, copy, hide);
  box.append(el('h2', '', 'Reconnect Grok'),
    el('p', 'note', 'Open xAI, sign in, and enter this one-time code. Vessarin is waiting on the desktop.'),
    codeNode, actions);
  layer.append(box);
  document.body.append(layer);
  resign.layer = layer;
}

function takeProviderEvent(type, d) {
  if (!isGrok(d)) return;
  if (type === 'ProviderAuthStatus') {
    resign.connected = d.connected === true;
    resign.button.hidden = resign.connected;
  } else if (type === 'DeviceAuthorization') {
    const code = textOf(d.user_code);
    const link = resignLink(d);
    if (!code || !link) return;
    showResignLayer(code, link);
    restoreResignButton();
  } else {
    hideResignLayer();
    restoreResignButton();
    const ok = d.ok === true;
    meta(ok ? '' : 'err', textOf(d.message) || (ok ? 'Grok reconnected.' : 'Grok sign-in failed.'));
  }
}

resignStyle();
resign.button = document.createElement('button');
resign.button.id = 'resignin';
resign.button.type = 'button';
resign.button.title = 'Sign in to Grok from this paired phone';
resign.button.textContent = RESIGNIN_LABEL;
resign.button.addEventListener('click', requestResign);
document.body.append(resign.button);
placeResignButton();
window.addEventListener('resize', placeResignButton);

const renderPage = render;
render = (event) => {
  const type = event && typeof event === 'object' ? event.type : '';
  if (RESIGNIN_TAKEN.has(type)) {
    takeProviderEvent(type, event.data);
    return;
  }
  renderPage(event);
};
