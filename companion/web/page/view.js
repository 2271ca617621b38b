
// ---- The main view: phase, transcript lines, cards, bubbles, following ----

const $ = (id) => document.getElementById(id);
const FOLLOW_SLACK_PX = 56;

// What the screens show besides the link: the phase word and its detail,
// the prompts seen, the last agent reply and whether the agent runs.
const view = {
  following: true,
  unseen: 0,
  replaying: false,
  restartNoticeShown: false,
  running: false,
  runOpen: false,
  stopPending: false,
  lastPrompt: '',
  lastLocalPrompt: '',
  lastAgentReply: '',
};

// Shortens a value for a line: trimmed, cut to n - 1 characters and "…".
function short(value, n = 34) {
  const text = String(value ?? '').trim();
  if (!text) return '—';
  return text.length > n ? text.slice(0, n - 1) + '…' : text;
}

// The phase words that mean the link is broken (the deck dims on them).
function phaseIsBroken(phase) {
  return /offline|reconnecting|pair failed|error/i.test(String(phase || ''));
}

function setPhase(phase, detail) {
  state.phase = phase;
  state.phaseDetail = detail || '';
  paintStatusLine();
  document.body.dataset.broken = phaseIsBroken(phase) || !state.everOpened ? '1' : '0';
  paintDeck();
}

function setTitle(text) { $('title').textContent = text; }

// The line under the title: the branch of a git project (a tap opens source
// control, where the page has it), else the phase detail.
function paintStatusLine() {
  const line = $('statusline');
  const scm = state.sourceControl;
  if (scm && scm.is_repo === true) {
    line.textContent = typeof scm.branch === 'string' && scm.branch ? scm.branch : 'detached';
    line.disabled = typeof screens.openSourceControl !== 'function';
  } else {
    line.textContent = state.phaseDetail || state.phase;
    line.disabled = true;
  }
}

// The small pill in the header: its word, and a glowing dot while a socket
// is open. Tapping it while not live reconnects at once.
function setIndicator(word) {
  const pill = $('link');
  pill.dataset.state = word;
  pill.querySelector('.label').textContent = word;
  syncCodecLink();
}
function setIndicatorOpen(open) { $('link').dataset.open = open ? '1' : '0'; }

// The banner between header and main: hidden, or a kind and a text. Every
// shown banner offers the retry tap.
function setStatus(kind, text) {
  const banner = $('banner');
  if (!kind) { banner.hidden = true; banner.textContent = ''; return; }
  banner.hidden = false;
  banner.dataset.kind = kind;
  banner.textContent = text;
  const retry = document.createElement('span');
  retry.className = 'retry';
  retry.textContent = '⟳ tap to retry';
  banner.append(retry);
}

// ---- Following the end of the transcript ----

function nearBottom() {
  const s = $('scroller');
  return s.scrollHeight - s.scrollTop - s.clientHeight <= FOLLOW_SLACK_PX;
}

function scrollDown(smooth = false) {
  const s = $('scroller');
  const reduced = window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
  s.scrollTo({ top: s.scrollHeight, behavior: smooth && !reduced ? 'smooth' : 'auto' });
}

function paintJump() {
  const jump = $('jump');
  jump.hidden = view.unseen === 0;
  jump.textContent = view.unseen === 1 ? '1 new update · Jump to latest' : `${view.unseen} new updates · Jump to latest`;
}

function jumpToLatest() {
  view.following = true;
  view.unseen = 0;
  paintJump();
  scrollDown(true);
}

// Called after every append: follows when following, else counts the new
// entry (streaming and tool updates pass counts=false; a replay never counts).
function afterAppend(counts) {
  paintHint();
  if (view.following) { scrollDown(); return; }
  if (counts && !view.replaying) { view.unseen += 1; paintJump(); }
}

function paintHint() { $('hint').hidden = $('transcript').childElementCount > 0; }

// The live tail (the focus group card and the activity line) stays last.
function append(node, counts = true) {
  const transcript = $('transcript');
  const tail = transcript.querySelector(':scope > [data-tail]');
  if (tail && tail !== node) transcript.insertBefore(node, tail); else transcript.append(node);
  afterAppend(counts);
  return node;
}

// ---- Entries ----

function railNode(dot, kind, text) {
  const node = document.createElement('div');
  node.className = 'node';
  node.dataset.dot = dot;
  if (kind) node.dataset.kind = kind;
  const rail = document.createElement('div');
  rail.className = 'rail';
  const body = document.createElement('div');
  body.className = 'body';
  body.textContent = text;
  node.append(rail, body);
  return node;
}

// A transcript line: kind "" plain, "notice", "end" (success) or "err".
// "Vessarin restarted" notices show once until the flag is cleared.
function meta(kind, text) {
  const line = String(text ?? '');
  if (kind === 'notice' && line.startsWith('Vessarin restarted')) {
    if (view.restartNoticeShown) return null;
    view.restartNoticeShown = true;
  }
  // Every line ends the focus action group, even one focus mode leaves out.
  if (focusMode()) finalizeFocusGroup(false);
  if (focusHidesLine(line)) return null;
  screens.closeOpenEntries();
  const dot = kind === 'err' ? 'err' : kind === 'end' ? 'ok' : 'reason';
  return append(railNode(dot, kind, line));
}

// Bookkeeping: lines that start with one of these words (whole word, any
// case); a text is bookkeeping when all its non-empty lines are.
function isBookkeepingLine(line) {
  return /^\s*(mission complete|mission completed|lesson recorded)\b/i.test(line);
}
function isBookkeeping(text) {
  const lines = String(text || '').split('\n').filter((l) => l.trim());
  return lines.length > 0 && lines.every(isBookkeepingLine);
}

// In focus mode the transcript leaves out the numbers and bookkeeping.
function focusHidesLine(line) {
  if (!focusMode()) return false;
  return line.startsWith('∑') || line.startsWith('◫ context') || /↑\d+ ↓\d+ Σ\d+/.test(line)
    || /^◎ recalled \d+ (memory|memories)$/.test(line) || line.startsWith('Mission card is stale —') || isBookkeeping(line);
}

function focusMode() { return prefGet('halvicor_focus_mode', '1') !== '0'; }
function setFocusMode(on) {
  prefSet('halvicor_focus_mode', on ? '1' : '0');
  paintActivity();
}

// A full-width card; a body that is no text shows as indented JSON.
function card(kind, icon, title, tag, body) {
  const box = document.createElement('div');
  box.className = 'card';
  if (kind) box.dataset.kind = kind;
  const head = document.createElement('div');
  head.className = 'head';
  const glyph = document.createElement('span');
  glyph.className = 'icon';
  glyph.textContent = icon || '•';
  const name = document.createElement('span');
  name.className = 'title';
  name.textContent = title || 'event';
  head.append(glyph, name);
  if (tag !== undefined && tag !== null && tag !== '') {
    const label = document.createElement('span');
    label.className = 'tag';
    label.textContent = String(tag);
    head.append(label);
  }
  box.append(head);
  if (isListBody(body)) {
    box.append(listRows(body));
    screens.closeOpenEntries(true);
    return append(box);
  }
  const text = typeof body === 'string' ? body : body === undefined ? '' : JSON.stringify(body, null, 2);
  if (text && text.trim()) {
    const content = document.createElement('div');
    content.className = 'text';
    content.textContent = text;
    box.append(content);
  }
  screens.closeOpenEntries(true);
  return append(box);
}

// A list body: rows of {title, text}; a card shows the first eight.
const LIST_CARD_ROWS = 8;
function isListBody(body) {
  return Array.isArray(body) && body.length > 0
    && body.every((row) => row && typeof row === 'object' && !Array.isArray(row) && 'title' in row);
}
function listRows(rows) {
  const list = document.createElement('div');
  list.className = 'text';
  for (const row of rows.slice(0, LIST_CARD_ROWS)) {
    const line = document.createElement('div');
    const title = document.createElement('b');
    title.textContent = String(row.title ?? '');
    line.append(title, ' ', String(row.text ?? ''));
    list.append(line);
  }
  if (rows.length > LIST_CARD_ROWS) {
    const more = document.createElement('div');
    more.className = 'more';
    more.textContent = `+ ${rows.length - LIST_CARD_ROWS} more`;
    list.append(more);
  }
  return list;
}

// Prompts compare after dropping a leading "Phone:" and a trailing image
// count such as "[2 images]".
function canonicalPrompt(text) {
  return String(text ?? '').replace(/^\s*phone\s*:\s*/i, '').replace(/\s*\[\d+ images?\]\s*$/, '').trim();
}

// Texts the harness adds to a conversation; never shown as the operator's.
function isHarnessText(text) {
  const t = String(text ?? '').trim();
  return !t || t.startsWith('[') || t.startsWith('Before we wrap up') || t.startsWith('You are running the mission')
    || t.startsWith('Harness:');
}

function userBubble(text, dedupe = false) {
  const wanted = canonicalPrompt(text);
  if (dedupe && [...document.querySelectorAll('#transcript .bubble')].some((b) => canonicalPrompt(b.textContent) === wanted)) {
    return null;
  }
  screens.closeOpenEntries();
  const bubble = document.createElement('div');
  bubble.className = 'bubble';
  bubble.textContent = String(text ?? '');
  return append(bubble);
}

// The assistant's reply as a plain paragraph (a replayed one is finished).
function assistantParagraph(text) {
  screens.closeOpenEntries();
  return append(railNode('accent', 'assistant', text));
}

function clearTranscript() {
  $('transcript').replaceChildren();
  // Nothing open may point into the emptied transcript.
  screens.closeOpenEntries(true);
  focus.activityNode = null;
  state.keepTranscript = false;
  view.unseen = 0;
  paintJump();
  paintHint();
}

// A sheet over the page: kicker, title, text, and buttons that close it.
function showSheet(kicker, title, text, buttons) {
  const back = document.createElement('div');
  back.className = 'sheet-back';
  const sheet = document.createElement('div');
  sheet.className = 'sheet';
  sheet.setAttribute('role', 'dialog');
  const close = () => back.remove();
  const x = document.createElement('button');
  x.className = 'close';
  x.type = 'button';
  x.textContent = '×';
  x.addEventListener('click', close);
  const k = document.createElement('div');
  k.className = 'kicker';
  k.textContent = kicker || '';
  const h = document.createElement('h2');
  h.textContent = title;
  const p = document.createElement('p');
  p.textContent = text;
  sheet.append(x, k, h, p);
  for (const [label, act] of buttons || []) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.addEventListener('click', () => { close(); if (act) act(); });
    sheet.append(b);
  }
  back.addEventListener('click', (e) => { if (e.target === back) close(); });
  back.append(sheet);
  document.body.append(back);
  return back;
}

// Tapping an operator bubble shows the whole prompt.
$('transcript').addEventListener('click', (e) => {
  const bubble = e.target.closest('.bubble');
  if (bubble) showSheet('', 'Operator prompt', bubble.textContent, []);
});

$('scroller').addEventListener('scroll', () => {
  const bottom = nearBottom();
  if (bottom && !view.following) { view.following = true; view.unseen = 0; paintJump(); }
  else if (!bottom) view.following = false;
}, { passive: true });
$('jump').addEventListener('click', jumpToLatest);

// The shell follows the visual viewport so the footer stays above the
// keyboard; a transcript that followed keeps following through the resize.
function fitViewport() {
  const vv = window.visualViewport;
  const root = document.documentElement.style;
  if (vv) {
    root.setProperty('--vv-height', `${vv.height}px`);
    root.setProperty('--vv-top', `${vv.offsetTop}px`);
  }
  root.setProperty('--footer-h', `${$('footer').offsetHeight}px`);
  if (view.following) scrollDown();
}
if (window.visualViewport) {
  window.visualViewport.addEventListener('resize', fitViewport);
  window.visualViewport.addEventListener('scroll', fitViewport);
}
fitViewport();
