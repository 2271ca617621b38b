
// ---- The composer: send, queue, steer, stop, photos, dictation, palettes ----

// Read by setRunning and the socket before this part has run.
var composerReady = false;

const MAX_IMAGES = 4;
const HOLD_MS = 320;
const IMAGE_REFUSE_BYTES = 20971520;
const IMAGE_KEEP_BYTES = 409600;
const IMAGE_MAX_SIDE = 1280;
const IMAGE_DECODED_MAX = 6291456;
const PALETTE_ROWS = 8;

const EFFORT_LABELS = { auto: 'Auto', none: 'None', minimal: 'Minimal', low: 'Light', medium: 'Medium', high: 'High',
  xhigh: 'Extra high', ultra: 'Ultra' };
const DEFAULT_EFFORTS = Object.keys(EFFORT_LABELS);
const MODES = ['Plan', 'Accept edits', 'Full access'];
const BUILTIN_COMMANDS = [
  { trigger: 'clear', kind: 'builtin', desc: 'Fold this season into Memory and start a fresh rail (same chat).' },
  { trigger: 'compact', kind: 'builtin', desc: 'Compact older context now — frees room, keeps your transcript (lossless).' },
  { trigger: 'tidy', kind: 'builtin', desc: 'Walk through cleaning this project’s chat + memory.' },
];

Object.assign(state, {
  pendingImages: [],
  attachedSkill: null,
  paletteKind: null,
  paletteItems: [],
  paletteActive: 0,
  slashCatalog: [],
  fileIndex: [],
  fileIndexLoading: false,
  models: [],
  model: 'waiting',
  mode: 'Accept edits',
  effort: 'auto',
  effortLabel: 'Auto',
  effortSupported: false,
  effortOptions: DEFAULT_EFFORTS.slice(),
  queue: { paused: true, running: [], drafts: [] },
});

const cmp = {
  field: $('prompt'),
  send: $('send'),
  palette: $('palette'),
  sheet: $('ctx-sheet'),
  chip: $('ctx-chip'),
  addMenu: $('add-menu'),
  fan: $('fan'),
  lastTab: 'Model',
  hold: null,
  swallowClick: false,
  recognition: null,
  dictating: false,
  paletteClosedFor: null,
};

// ---- Preferences ----

function enterSends() { return prefGet('halvicor_enter_sends', '1') !== '0'; }
function setEnterSends(on) { prefSet('halvicor_enter_sends', on ? '1' : '0'); updateComposer(); }
function busySendPref() { return prefGet('halvicor_busy_send', 'queue') === 'steer' ? 'steer' : 'queue'; }
function setBusySendPref(value) { prefSet('halvicor_busy_send', value === 'steer' ? 'steer' : 'queue'); updateComposer(); }

// ---- Primary action ----

function primaryMode() {
  const text = cmp.field.value.trim();
  if (view.running) {
    if (!text) return view.stopPending ? 'stopping' : 'stop';
    return busySendPref() === 'steer' ? 'steer' : 'queue';
  }
  return text || state.pendingImages.length || state.attachedSkill ? 'send' : 'idle';
}

const PRIMARY_GLYPH = { steer: '↳', queue: '◗', stop: '■', stopping: '■', send: '↑', idle: '↑' };
function primaryTitle(mode) {
  switch (mode) {
    case 'send': return enterSends() ? 'Send  (Enter)' : 'Send  (Ctrl+Enter)';
    case 'queue': return 'Queue — run after current work (hold for Steer)';
    case 'steer': return 'Steer — nudge the running agent (hold for Queue)';
    case 'stop': return 'Stop the running agent';
    case 'stopping': return 'Stopping…';
    default: return 'Type a prompt to send';
  }
}

function queueCount() {
  const q = state.queue;
  return (Array.isArray(q.running) ? q.running.length : 0) + (Array.isArray(q.drafts) ? q.drafts.length : 0);
}

function updatePrimary() {
  if (!composerReady) return;
  const mode = primaryMode();
  cmp.send.dataset.mode = mode;
  cmp.send.textContent = PRIMARY_GLYPH[mode];
  cmp.send.title = primaryTitle(mode);
  cmp.send.setAttribute('aria-label', primaryTitle(mode));
  cmp.send.disabled = mode === 'idle' || mode === 'stopping';
  const queueButton = $('queue-btn');
  const count = queueCount();
  const badge = $('queue-badge');
  badge.hidden = count === 0;
  badge.textContent = count > 9 ? '9+' : String(count);
  queueButton.dataset.paused = state.queue.paused ? '1' : '0';
  queueButton.title = state.queue.paused ? 'Queue manager - paused (will not auto-run)' : 'Queue manager - live';
  cmp.field.enterKeyHint = enterSends() ? 'send' : 'enter';
}

function composerCompact() {
  return document.activeElement === cmp.field || !!cmp.field.value || cmp.dictating;
}

function updateComposer() {
  if (!composerReady) return;
  $('footer').dataset.compact = composerCompact() ? '1' : '0';
  document.documentElement.style.setProperty('--footer-h', `${$('footer').offsetHeight}px`);
  const skill = $('skill-chip');
  skill.hidden = !state.attachedSkill;
  if (state.attachedSkill) skill.querySelector('.name').textContent = '/' + state.attachedSkill.name;
  syncChips();
  updatePrimary();
  refreshCmdPalette();
}

function growField() {
  cmp.field.style.height = 'auto';
  cmp.field.style.height = Math.min(cmp.field.scrollHeight, 112) + 'px';
  document.documentElement.style.setProperty('--footer-h', `${$('footer').offsetHeight}px`);
}

function clearField() {
  cmp.field.value = '';
  growField();
}

function offline(line, detail) {
  meta('err', line);
  if (detail) setPhase('offline', detail);
}

function doPrimary() {
  if (state.paletteKind && state.paletteItems.length) { pickCmdPalette(); return; }
  switch (primaryMode()) {
    case 'send': sendPrompt(); break;
    case 'queue': queuePrompt(); break;
    case 'steer': steerPrompt(); break;
    case 'stop': stopRun(); break;
    default: break;
  }
}

function isCommandText(typed) {
  return typed.startsWith('/') && !/\s/.test(typed);
}

function sendPrompt() {
  const typed = cmp.field.value.trim();
  const skill = state.attachedSkill;
  const images = state.pendingImages.slice();
  if (!typed && !images.length && !skill) return;
  const text = skill ? ('/' + skill.trigger + (typed ? ' ' + typed : '')) : typed;
  if (!text && !images.length) return;
  if (!send({ type: 'Prompt', data: { text, images } })) {
    offline('prompt not sent · phone is offline', 'message not sent');
    return;
  }
  view.following = true;
  jumpToLatest();
  clearField();
  state.attachedSkill = null;
  hideCmdPalette();
  if (!skill && isCommandText(typed) && !images.length) {
    meta('', typed);
    setPhase('command', typed);
    updateComposer();
    return;
  }
  const shown = typed || (skill ? '/' + skill.name : '(image)');
  const count = images.length ? (images.length === 1 ? ' [1 image]' : ` [${images.length} images]`) : '';
  userBubble(shown + count);
  view.lastLocalPrompt = typed || text || '(image)';
  view.lastPrompt = typed || text || '(image)';
  state.pendingImages = [];
  paintThumbs();
  setRunning(true);
  setPhase('prompt', 'prompt sent');
  updateComposer();
}

function queuePrompt() {
  const text = cmp.field.value.trim();
  const images = state.pendingImages.slice();
  if (!text && !images.length) return;
  if (!send({ type: 'QueuePrompt', data: { text, images } })) {
    offline('queue not sent · phone is offline', 'queue not sent');
    return;
  }
  clearField();
  state.pendingImages = [];
  paintThumbs();
  meta('', '◷ queued · ' + short(text || '(image)', 60));
  setPhase(view.running ? state.phase : 'queued', 'prompt queued');
  updateComposer();
}

function steerPrompt() {
  const text = cmp.field.value.trim();
  if (!text) return;
  if (!send({ type: 'Steer', data: { text } })) {
    offline('steer not sent · phone is offline', 'steer not sent');
    return;
  }
  clearField();
  userBubble('↳ steer: ' + text);
  setRunning(true);
  setPhase('steer', 'steer sent');
  updateComposer();
}

function stopRun() {
  if (view.stopPending) return;
  if (!send({ type: 'Cancel' })) {
    offline('stop not sent · phone is offline', 'stop not sent');
    return;
  }
  view.stopPending = true;
  meta('', '■ stop requested · waiting for agent to halt');
  setPhase('cancel', 'stop requested');
  updateComposer();
}

// ---- Holding the send button: the fan with both busy actions ----

function fanEntries() {
  const preferred = busySendPref();
  return [['queue', 'Queue', 'Run after current work'], ['steer', 'Steer', 'Nudge the running agent']].map(([act, name, hint]) => {
    const row = el('button', 'fan-row');
    row.type = 'button';
    row.dataset.act = act;
    row.append(el('b', '', name + (act === preferred ? ' · default' : '')), el('span', '', hint));
    return row;
  });
}

function openFan() {
  cmp.hold.open = true;
  cmp.hold.active = busySendPref();
  cmp.fan.replaceChildren(...fanEntries());
  cmp.fan.hidden = false;
  paintFan();
}
function paintFan() {
  for (const row of cmp.fan.children) row.dataset.active = row.dataset.act === cmp.hold.active ? '1' : '0';
}
function closeFan() {
  cmp.fan.hidden = true;
  cmp.fan.replaceChildren();
  if (cmp.hold) clearTimeout(cmp.hold.timer);
  cmp.hold = null;
}

cmp.send.addEventListener('pointerdown', (e) => {
  const mode = primaryMode();
  if (mode !== 'queue' && mode !== 'steer') return;
  closeFan();
  cmp.hold = { open: false, active: null, timer: setTimeout(openFan, HOLD_MS) };
  try { cmp.send.setPointerCapture(e.pointerId); } catch { /* a synthetic pointer */ }
});
cmp.send.addEventListener('pointermove', (e) => {
  if (!cmp.hold || !cmp.hold.open) return;
  const row = document.elementsFromPoint(e.clientX, e.clientY).map((n) => n.closest && n.closest('.fan-row')).find(Boolean);
  if (row && row.dataset.act !== cmp.hold.active) { cmp.hold.active = row.dataset.act; paintFan(); }
});
cmp.send.addEventListener('pointerup', (e) => {
  const hold = cmp.hold;
  if (!hold) return;
  if (!hold.open) { closeFan(); return; }
  const row = document.elementsFromPoint(e.clientX, e.clientY).map((n) => n.closest && n.closest('.fan-row')).find(Boolean);
  const act = row ? row.dataset.act : hold.active;
  closeFan();
  cmp.swallowClick = true;
  setTimeout(() => { cmp.swallowClick = false; }, 0);
  if (act === 'steer') steerPrompt(); else queuePrompt();
});
cmp.send.addEventListener('pointercancel', closeFan);
cmp.send.addEventListener('click', (e) => {
  e.preventDefault();
  if (cmp.swallowClick) { cmp.swallowClick = false; return; }
  doPrimary();
});

// ---- Images ----

function dataUrlOf(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

async function decodeImage(file) {
  try {
    if (typeof createImageBitmap === 'function') return await createImageBitmap(file);
  } catch { /* falls back to an image element */ }
  const url = URL.createObjectURL(file);
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    return img;
  } catch { return null; } finally { URL.revokeObjectURL(url); }
}

function imageSides(image) {
  return [image.naturalWidth || image.width || 0, image.naturalHeight || image.height || 0];
}

async function reencodedImage(file, image) {
  if (!image) return null;
  const [w, h] = imageSides(image);
  if (!w || !h) return null;
  const scale = Math.min(1, IMAGE_MAX_SIDE / Math.max(w, h));
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(w * scale));
  canvas.height = Math.max(1, Math.round(h * scale));
  const ctx = canvas.getContext && canvas.getContext('2d');
  if (!ctx) return null;
  try {
    ctx.drawImage(image, 0, 0, canvas.width, canvas.height);
    const url = canvas.toDataURL('image/jpeg', 0.7);
    return url.startsWith('data:image/jpeg') ? url : null;
  } catch { return null; }
}

function decodedSize(dataUrl) {
  const comma = dataUrl.indexOf(',');
  return Math.ceil((dataUrl.length - comma - 1) * 3 / 4);
}

// One file to a data URL small enough to travel (null after a refusal,
// which has its line).
async function imageDataUrl(file) {
  if (file.size > IMAGE_REFUSE_BYTES) { meta('err', 'could not attach image'); return null; }
  const image = await decodeImage(file);
  const [w, h] = image ? imageSides(image) : [0, 0];
  let url = null;
  if (/^image\/(jpeg|webp)$/i.test(file.type) && image && Math.max(w, h) <= IMAGE_MAX_SIDE && file.size <= IMAGE_KEEP_BYTES) {
    url = await dataUrlOf(file);
  } else {
    url = await reencodedImage(file, image);
    if (!url) url = await dataUrlOf(file);
  }
  if (image && typeof image.close === 'function') image.close();
  if (!url.startsWith('data:') || decodedSize(url) > IMAGE_DECODED_MAX) {
    meta('err', 'image too large (max 6 MB): ' + short(file.name, 28));
    return null;
  }
  return url;
}

// Shared with the draft editor: fills `list` (at most four) from `files`.
async function ingestImages(files, list, fullMessage, added) {
  const images = [...(files || [])].filter((f) => String(f.type || '').startsWith('image/'));
  if (!images.length) return;
  if (list.length >= MAX_IMAGES) { meta('err', fullMessage); return; }
  for (const file of images.slice(0, MAX_IMAGES - list.length)) {
    let url = null;
    try { url = await imageDataUrl(file); } catch { meta('err', 'could not attach image'); continue; }
    if (!url) continue;
    if (list.length >= MAX_IMAGES) { meta('err', fullMessage); continue; }
    list.push(url);
    if (added) added(url);
  }
}

function addImages(files) {
  return ingestImages(files, state.pendingImages, 'up to 4 images per message', () => { paintThumbs(); updateComposer(); });
}

function paintThumbs() {
  const box = $('thumbs');
  box.replaceChildren(...state.pendingImages.map((url, i) => {
    const thumb = el('div', 'thumb');
    const img = document.createElement('img');
    img.src = url;
    img.alt = 'attached image';
    const x = el('button', 'remove', '×');
    x.type = 'button';
    x.setAttribute('aria-label', 'Remove image');
    x.title = 'Remove image';
    x.addEventListener('click', () => { state.pendingImages.splice(i, 1); paintThumbs(); updateComposer(); });
    thumb.append(img, x);
    return thumb;
  }));
  box.hidden = state.pendingImages.length === 0;
}

for (const id of ['file-images', 'file-camera']) {
  $(id).addEventListener('change', async (e) => {
    const files = [...e.target.files];
    e.target.value = '';
    await addImages(files);
  });
}
$('add').addEventListener('click', (e) => {
  e.stopPropagation();
  closeCtxMenu();
  cmp.addMenu.hidden = !cmp.addMenu.hidden;
});
$('add-image').addEventListener('click', () => { cmp.addMenu.hidden = true; $('file-images').click(); });
$('add-photo').addEventListener('click', () => { cmp.addMenu.hidden = true; $('file-camera').click(); });

// ---- Dictation ----

const SpeechRecognizer = window.SpeechRecognition || window.webkitSpeechRecognition || null;

function paintDictation() {
  const button = $('dictate');
  button.hidden = !SpeechRecognizer;
  const label = cmp.dictating ? 'Stop dictation' : 'Dictate prompt';
  button.setAttribute('aria-label', label);
  button.title = label;
  button.dataset.on = cmp.dictating ? '1' : '0';
}

function startDictation() {
  if (!SpeechRecognizer || cmp.dictating) return;
  let recognition;
  try { recognition = new SpeechRecognizer(); } catch { return; }
  const before = cmp.field.value;
  const lead = before && !/\s$/.test(before) ? before + ' ' : before;
  recognition.lang = navigator.language || 'en-US';
  recognition.interimResults = true;
  recognition.continuous = false;
  recognition.onresult = (e) => {
    let heard = '';
    for (const result of e.results) heard += result[0].transcript;
    cmp.field.value = lead + heard;
    growField();
    updateComposer();
  };
  recognition.onerror = (e) => {
    if (/not-allowed|denied|permission/i.test(String(e.error || ''))) meta('', 'microphone permission denied');
    stopDictation();
  };
  recognition.onend = () => stopDictation();
  cmp.recognition = recognition;
  cmp.dictating = true;
  paintDictation();
  updateComposer();
  try { recognition.start(); } catch { stopDictation(); }
}

function stopDictation() {
  const recognition = cmp.recognition;
  cmp.recognition = null;
  cmp.dictating = false;
  if (recognition) {
    recognition.onresult = recognition.onerror = recognition.onend = null;
    try { recognition.stop(); } catch { /* already stopped */ }
  }
  paintDictation();
  updateComposer();
}
$('dictate').addEventListener('click', () => (cmp.dictating ? stopDictation() : startDictation()));

// ---- The command palette ----

function slashQuery(text) {
  if (!text.startsWith('/') || text.includes('\n') || state.attachedSkill || view.running) return null;
  return text.slice(1).split(/\s/)[0];
}

const MENTION_AT_END = /(^|\s)@([^\s@"'`,;:)\]}]*)$/;
function fileQuery(text) {
  if (view.running) return null;
  const m = MENTION_AT_END.exec(text);
  return m ? m[2] : null;
}

function slashItems(query) {
  const q = query.toLowerCase();
  const list = state.slashCatalog.length ? state.slashCatalog : BUILTIN_COMMANDS;
  const scored = [];
  list.forEach((entry, order) => {
    const trigger = entry.trigger.toLowerCase();
    const score = !q ? 1 : trigger === q ? 100 : trigger.startsWith(q) ? 50 : trigger.includes(q) ? 25 : 0;
    if (score) scored.push({ score, order, entry });
  });
  scored.sort((a, b) => b.score - a.score || a.order - b.order);
  return scored.slice(0, PALETTE_ROWS).map((s) => s.entry);
}

// Paths in lower case, made once per FileIndex: a keystroke only compares.
let fileIndexLower = [];

function fileScore(p, q) {
  if (!q) return 1;
  if (p === q) return 1000;
  if (p.startsWith(q)) return 800;
  if (p.startsWith(q, p.lastIndexOf('/') + 1)) return 650;
  if (p.includes(q)) return 400;
  return 0;
}

const pathBefore = (a, b) => b.score - a.score || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

function fileItems(query) {
  const q = query.replace(/\\/g, '/').toLowerCase();
  // The best eight kept in order as the index is walked: no sort of the
  // whole index on a keystroke.
  const best = [];
  const paths = state.fileIndex;
  for (let i = 0; i < paths.length; i += 1) {
    const base = fileScore(fileIndexLower[i], q);
    if (!base) continue;
    const entry = { score: base - Math.min(paths[i].length, 120), path: paths[i] };
    if (best.length === PALETTE_ROWS && pathBefore(entry, best[PALETTE_ROWS - 1]) >= 0) continue;
    let at = best.length;
    while (at > 0 && pathBefore(entry, best[at - 1]) < 0) at -= 1;
    best.splice(at, 0, entry);
    if (best.length > PALETTE_ROWS) best.pop();
  }
  return best.map((s) => s.path);
}

function hideCmdPalette() {
  state.paletteKind = null;
  state.paletteItems = [];
  state.paletteActive = 0;
  cmp.palette.hidden = true;
  cmp.palette.dataset.drawn = '';
  cmp.palette.replaceChildren();
}

function paletteEmpty(text) {
  const row = el('div', 'palette-empty', text);
  return row;
}

function refreshCmdPalette() {
  if (!composerReady) return;
  const text = cmp.field.value;
  // A palette closed by Escape or a blur stays closed until the text changes.
  if (cmp.paletteClosedFor === text) { hideCmdPalette(); return; }
  const slash = slashQuery(text);
  const file = slash === null ? fileQuery(text) : null;
  if (slash === null && file === null) { hideCmdPalette(); return; }
  state.paletteKind = slash !== null ? 'slash' : 'file';
  state.paletteItems = slash !== null ? slashItems(slash) : fileItems(file);
  if (state.paletteActive >= state.paletteItems.length) state.paletteActive = 0;
  // Repaints come often (every run and link change); the rows are only
  // rebuilt when they differ, so a tap never lands on a replaced row.
  const drawn = JSON.stringify([state.paletteKind, state.paletteItems, state.paletteActive,
    state.paletteItems.length ? '' : [slash, state.fileIndexLoading, state.fileIndex.length > 0]]);
  if (!cmp.palette.hidden && cmp.palette.dataset.drawn === drawn) return;
  cmp.palette.dataset.drawn = drawn;
  const rows = state.paletteItems.map((item, i) => {
    const row = el('div', 'palette-row');
    row.dataset.index = String(i);
    row.dataset.active = i === state.paletteActive ? '1' : '0';
    row.setAttribute('role', 'option');
    if (state.paletteKind === 'slash') {
      row.append(el('b', '', '/' + item.trigger), el('span', 'kind', item.kind || 'builtin'), el('span', 'desc', item.desc || ''));
    } else {
      row.append(el('b', '', '@' + item));
      const peek = el('button', 'peek', 'peek');
      peek.type = 'button';
      peek.title = 'Read-only preview';
      peek.dataset.peek = item;
      row.append(peek);
    }
    return row;
  });
  if (!rows.length) {
    const empty = state.paletteKind === 'slash'
      ? (slash ? 'No matching commands' : 'Type a command')
      : (state.fileIndexLoading ? 'Loading project files…' : state.fileIndex.length ? 'No matching files' : 'Waiting for project files…');
    rows.push(paletteEmpty(empty));
  }
  cmp.palette.dataset.kind = state.paletteKind;
  cmp.palette.replaceChildren(...rows);
  cmp.palette.hidden = false;
}

function pickCmdPalette(index = state.paletteActive) {
  const item = state.paletteItems[index];
  if (item === undefined) return;
  if (state.paletteKind === 'slash') applySlashItem(item);
  else insertFileMention(item);
}

function applySlashItem(item) {
  if (item.kind === 'skill') {
    state.attachedSkill = { trigger: item.trigger, name: item.trigger };
    clearField();
    hideCmdPalette();
    updateComposer();
    cmp.field.focus();
    return;
  }
  const command = '/' + item.trigger;
  if (!send({ type: 'Prompt', data: { text: command, images: [] } })) {
    offline('command not sent · phone is offline', 'command not sent');
    return;
  }
  clearField();
  hideCmdPalette();
  meta('', command);
  setPhase('command', command);
  updateComposer();
}

function insertFileMention(path) {
  const text = cmp.field.value;
  const m = MENTION_AT_END.exec(text);
  cmp.field.value = m
    ? text.slice(0, m.index + m[1].length) + '@' + path + ' '
    : text + (text && !/\s$/.test(text) ? ' ' : '') + '@' + path + ' ';
  growField();
  cmp.field.focus();
  updateComposer();
}

cmp.palette.addEventListener('pointerdown', (e) => e.preventDefault());
cmp.palette.addEventListener('click', (e) => {
  const peek = e.target.closest('.peek');
  if (peek) { hideCmdPalette(); requestFileDiff(peek.dataset.peek); return; }
  const row = e.target.closest('.palette-row');
  if (row) pickCmdPalette(Number(row.dataset.index));
});

// ---- Keys and the field ----

cmp.field.addEventListener('keydown', (e) => {
  if (e.isComposing) return;
  if (state.paletteKind) {
    const n = state.paletteItems.length;
    if (e.key === 'ArrowDown' && n) { e.preventDefault(); state.paletteActive = (state.paletteActive + 1) % n; refreshPaletteHighlight(); return; }
    if (e.key === 'ArrowUp' && n) { e.preventDefault(); state.paletteActive = (state.paletteActive - 1 + n) % n; refreshPaletteHighlight(); return; }
    if (e.key === 'Escape') { e.preventDefault(); hideCmdPalette(); cmp.paletteClosedFor = cmp.field.value; return; }
    if ((e.key === 'Tab' || e.key === 'Enter') && !e.shiftKey && n) { e.preventDefault(); pickCmdPalette(); return; }
  }
  if (e.key !== 'Enter') return;
  if (e.shiftKey) return;
  if (e.ctrlKey || e.metaKey || enterSends()) {
    e.preventDefault();
    doPrimary();
  }
});

function refreshPaletteHighlight() {
  for (const row of cmp.palette.querySelectorAll('.palette-row')) {
    row.dataset.active = Number(row.dataset.index) === state.paletteActive ? '1' : '0';
  }
}

cmp.field.addEventListener('input', () => {
  cmp.paletteClosedFor = null;
  growField();
  updateComposer();
});
cmp.field.addEventListener('focus', () => updateComposer());
cmp.field.addEventListener('blur', () => {
  setTimeout(() => {
    // Focus that came back (or moved into the palette) keeps it open.
    if (document.activeElement === cmp.field || cmp.palette.contains(document.activeElement)) return;
    hideCmdPalette();
    cmp.paletteClosedFor = cmp.field.value;
    $('footer').dataset.compact = composerCompact() ? '1' : '0';
    syncChips();
  }, 180);
});
$('skill-chip').querySelector('button').addEventListener('click', () => { state.attachedSkill = null; updateComposer(); });

// ---- Run settings ----

function effortLabelOf(effort) {
  const e = String(effort || '');
  return EFFORT_LABELS[e] || e || 'Auto';
}

function modeShort(mode) {
  const m = String(mode || '');
  if (m.toLowerCase() === 'plan') return 'Plan';
  if (/^full/i.test(m)) return 'Full';
  if (/accept/i.test(m)) return 'Accept';
  return short(m, 10);
}

function syncChips() {
  if (!composerReady) return;
  const compact = composerCompact();
  const parts = [short(state.model, compact ? 10 : 16)];
  if (state.effortSupported) parts.push(short(state.effortLabel, compact ? 6 : 10));
  parts.push(modeShort(state.mode));
  const label = parts.join(' · ');
  cmp.chip.textContent = '◇ ' + label;
  cmp.chip.title = label + ' — tap to change';
  if (!cmp.sheet.hidden) paintCtxSheet();
}

function applyEffortState(data) {
  const d = isObject(data) ? data : {};
  const options = Array.isArray(d.options) ? d.options.filter((o) => typeof o === 'string' && o) : [];
  state.effortOptions = options.length ? options : DEFAULT_EFFORTS.slice();
  state.effortSupported = d.supported === true;
  const wanted = str(d.effort).toLowerCase();
  state.effort = state.effortOptions.includes(wanted) ? wanted : (state.effortOptions[0] || 'auto');
  state.effortLabel = str(d.label).trim() || effortLabelOf(state.effort);
  syncChips();
}

function closeCtxMenu() {
  cmp.sheet.hidden = true;
  cmp.sheet.dataset.drawn = '';
  cmp.sheet.replaceChildren();
}

function toggleCtxMenu(tab) {
  if (!cmp.sheet.hidden && !tab) { closeCtxMenu(); return; }
  cmp.addMenu.hidden = true;
  if (tab) cmp.lastTab = tab;
  cmp.sheet.hidden = false;
  paintCtxSheet();
}

function sheetRow(label, current, act) {
  const row = el('button', 'ctx-row');
  row.type = 'button';
  row.textContent = (current ? '✓ ' : '') + label;
  row.dataset.current = current ? '1' : '0';
  row.addEventListener('click', (e) => { e.stopPropagation(); act(); });
  return row;
}

function paintCtxSheet() {
  let tab = cmp.lastTab;
  if (tab === 'Effort' && !state.effortSupported) tab = 'Model';
  // As with the palette: rebuilt only when something shown changed.
  const drawn = JSON.stringify([tab, state.models, state.model, state.effort, state.effortLabel, state.effortSupported,
    state.effortOptions, state.mode]);
  if (cmp.sheet.dataset.drawn === drawn && cmp.sheet.childElementCount) return;
  cmp.sheet.dataset.drawn = drawn;
  const title = el('div', 'ctx-title', 'Run settings');
  const tabs = el('div', 'ctx-tabs');
  const values = {
    Model: short(state.model, 14),
    Effort: state.effortSupported ? short(state.effortLabel, 10) : '—',
    Mode: modeShort(state.mode),
  };
  for (const name of ['Model', 'Effort', 'Mode']) {
    const b = el('button', 'ctx-tab');
    b.type = 'button';
    b.dataset.tab = name;
    b.dataset.on = name === tab ? '1' : '0';
    b.append(el('b', '', name), el('span', '', values[name]));
    if (name === 'Effort' && !state.effortSupported) { b.disabled = true; b.title = 'Not available for this model'; }
    b.addEventListener('click', (e) => { e.stopPropagation(); cmp.lastTab = name; paintCtxSheet(); });
    tabs.append(b);
  }
  const body = el('div', 'ctx-body');
  if (tab === 'Model') {
    if (!state.models.length) body.append(el('div', 'ctx-empty', 'No models connected on the desktop yet — connect one in Vessarin.'));
    let group = null;
    for (const m of state.models) {
      if (m.group !== group) { group = m.group; if (group) body.append(el('div', 'ctx-group', group)); }
      body.append(sheetRow(m.model, m.current === true, () => pickModel(m)));
    }
  } else if (tab === 'Effort') {
    body.append(el('div', 'ctx-head', 'How hard should it think?'));
    for (const option of state.effortOptions) {
      body.append(sheetRow(effortLabelOf(option), option === state.effort, () => pickEffort(option)));
    }
  } else {
    body.append(el('div', 'ctx-head', 'What can the agent do?'));
    for (const mode of MODES) body.append(sheetRow(mode, mode.toLowerCase() === String(state.mode).toLowerCase(), () => pickMode(mode)));
  }
  cmp.sheet.replaceChildren(title, tabs, body);
}

function pickModel(entry) {
  closeCtxMenu();
  if (!send({ type: 'SetModel', data: { key: entry.key, model: entry.model } })) {
    meta('err', 'model change not sent · phone is offline');
    return;
  }
  state.model = entry.model;
  for (const m of state.models) m.current = m.key === entry.key && m.model === entry.model;
  syncChips();
}

function pickEffort(effort) {
  closeCtxMenu();
  if (!send({ type: 'SetReasoningEffort', data: { effort } })) {
    meta('err', 'effort change not sent · phone is offline');
    return;
  }
  state.effort = effort;
  state.effortLabel = effortLabelOf(effort);
  syncChips();
}

function pickMode(mode) {
  closeCtxMenu();
  if (!send({ type: 'SetMode', data: { mode } })) {
    meta('err', 'mode change not sent · phone is offline');
    return;
  }
  state.mode = mode;
  syncChips();
}

cmp.chip.addEventListener('click', (e) => { e.stopPropagation(); toggleCtxMenu(); });
cmp.sheet.addEventListener('click', (e) => e.stopPropagation());
cmp.addMenu.addEventListener('click', (e) => e.stopPropagation());
document.addEventListener('click', () => {
  if (!cmp.sheet.hidden) closeCtxMenu();
  cmp.addMenu.hidden = true;
});

// ---- Events ----

function applyModels(list) {
  state.models = (Array.isArray(list) ? list : []).filter(isObject).map((m) => ({
    key: str(m.key), group: str(m.group), model: str(m.model), current: m.current === true,
  }));
  const current = state.models.find((m) => m.current);
  if (current) state.model = current.model;
}

function applySlashCatalog(list) {
  state.slashCatalog = (Array.isArray(list) ? list : []).filter((e) => isObject(e) && str(e.trigger))
    .map((e) => ({ trigger: str(e.trigger), kind: str(e.kind) || 'builtin', desc: str(e.desc) }));
}

function applyFileIndex(data) {
  if (Array.isArray(data)) {
    state.fileIndex = data.filter((p) => typeof p === 'string');
    state.fileIndexLoading = false;
  } else if (isObject(data)) {
    state.fileIndex = Array.isArray(data.paths) ? data.paths.filter((p) => typeof p === 'string') : [];
    state.fileIndexLoading = data.loading === true;
  } else {
    return;
  }
  fileIndexLower = state.fileIndex.map((p) => p.toLowerCase());
}

function applyQueue(data) {
  const d = isObject(data) ? data : {};
  state.queue = { paused: d.paused === true, running: Array.isArray(d.running) ? d.running : [],
    drafts: Array.isArray(d.drafts) ? d.drafts : [] };
}

const screensBeforeComposer = screens.event;
screens.event = (type, data) => {
  screensBeforeComposer(type, data);
  switch (type) {
    case 'Mode': if (typeof data === 'string' && data) state.mode = data; break;
    case 'Models': applyModels(data); break;
    case 'ModelSelected': state.model = str(data) || 'model'; break;
    case 'ReasoningEffort': applyEffortState(data); break;
    case 'SlashCatalog': applySlashCatalog(data); break;
    case 'FileIndex': applyFileIndex(data); break;
    case 'Queue': applyQueue(data); break;
    default: break;
  }
  updateComposer();
};

composerReady = true;
paintDictation();
paintThumbs();
updateComposer();
