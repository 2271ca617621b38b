
// ---- The codec deck ----
// The operator's and the agent's portraits face each other across the link:
// whether the desk is reachable, whether a run dials, works or idles, who
// runs at what level and what it recalls.

const DEFAULT_AGENT_PORTRAIT = '/codec/agent.jpg';
const DIAL_MIN_S = 1;
const LED_MS = 420;
const RING_LENGTH = 75.4;
const MEMORY_TOOLS = /^(HalvicorPrepare|VessarinPrepare|Memory|Project|Wiki|Skills|Recall|Brain)/i;
// Set once this script has run: the link and phase code call in earlier.
var deckReady = false;
const deck = { connectTimer: 0, dialTimer: 0, portraitWanted: '', ledTimers: {}, rainFrame: 0, rainColumns: [],
  barTimer: 0, linkShown: null, glitchFrame: 0, glitchTimer: 0, glitchShown: 0, glitchScratch: null };
state.agentAssigned = false;
state.runStartedAt = null;
state.firstResponseAt = null;

const nowSeconds = () => performance.now() / 1000;
const deckNode = (id) => document.getElementById(id);

// The 32-bit FNV-1a hash of a text's UTF-8 bytes.
function fnv1a(text) {
  let h = 0x811c9dc5;
  for (const byte of new TextEncoder().encode(String(text))) {
    h ^= byte;
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h >>> 0;
}

// The 32-bit PCG hash (one LCG step, then the RXS-M-XS output), as a
// fraction of its low 24 bits.
function pcgHash(input) {
  const s = (Math.imul(input >>> 0, 747796405) + 2891336453) >>> 0;
  const word = Math.imul(((s >>> ((s >>> 28) + 4)) ^ s) >>> 0, 277803737) >>> 0;
  const out = ((word >>> 22) ^ word) >>> 0;
  return (out & 0xffffff) / 16777215;
}

// The connected agent's frequency: the same for one id on every phone.
function codecFrequency(agent) {
  const id = agent && typeof agent.id === 'string' && agent.id ? agent.id : 'operator';
  return (140 + (fnv1a(id) % 450) / 100).toFixed(2);
}

// ---- Run states ----

function setRunning(on) {
  if (!deckReady) { view.running = !!on; if (!on) view.stopPending = false; return; }
  if (on) {
    view.running = true;
    if (state.runStartedAt === null) state.runStartedAt = nowSeconds();
    if (!state.agentAssigned) state.firstResponseAt = null;
  } else {
    view.running = false;
    view.stopPending = false;
    state.runStartedAt = null;
    state.firstResponseAt = null;
    clearTimeout(deck.connectTimer);
    deck.connectTimer = 0;
    clearFocusActivity();
  }
  paintDeck();
  updateComposer();
}

function markAgentConnected(immediate) {
  if (!view.running) return;
  if (state.agentAssigned) return;
  if (state.runStartedAt === null) state.runStartedAt = nowSeconds();
  const waited = nowSeconds() - state.runStartedAt;
  if (immediate || waited >= DIAL_MIN_S) {
    clearTimeout(deck.connectTimer);
    deck.connectTimer = 0;
    state.agentAssigned = true;
    if (state.firstResponseAt === null) state.firstResponseAt = nowSeconds();
    paintDeck();
    return;
  }
  if (deck.connectTimer) return;
  deck.connectTimer = setTimeout(() => {
    deck.connectTimer = 0;
    markAgentConnected(true);
  }, Math.ceil((DIAL_MIN_S - waited) * 1000) + 16);
}

function hangUpCodec(reason) {
  if (!deckReady) return;
  if (/^(parked-on-bg|handed-off)$/i.test(String(reason || ''))) return;
  state.agentAssigned = false;
  state.activeAgent = null;
  state.runStartedAt = null;
  state.firstResponseAt = null;
  clearTimeout(deck.connectTimer);
  deck.connectTimer = 0;
  paintDeck();
}

function setActiveAgent(agent) {
  state.activeAgent = agent && typeof agent === 'object' ? agent : null;
  paintDeck();
}

// ---- Painting ----

function portraitExpression() {
  if (/error|failed|blocked/i.test(String(state.phase || ''))) return 'error';
  return view.running && state.agentAssigned ? 'execute' : 'idle';
}

function showAgentPortrait(url) {
  const img = deckNode('deck-agent-img');
  if (!img) return;
  deck.portraitWanted = url;
  if (!url) { img.src = DEFAULT_AGENT_PORTRAIT; return; }
  if (img.dataset.shown === url) return;
  const probe = new Image();
  probe.onload = () => { if (deck.portraitWanted === url) { img.src = url; img.dataset.shown = url; } };
  probe.onerror = () => { if (deck.portraitWanted === url) { img.src = DEFAULT_AGENT_PORTRAIT; img.dataset.shown = ''; } };
  probe.src = url;
}

function updateAgentWell(agent) {
  const line = deckNode('deck-level');
  if (!line) return;
  if (!agent) {
    line.hidden = true;
    showAgentPortrait('');
    return;
  }
  line.hidden = false;
  const level = Number.isFinite(agent.level) && agent.level > 0 ? Math.floor(agent.level) : 1;
  deckNode('deck-lvl').textContent = 'LVL ' + level;
  const cls = deckNode('deck-class');
  cls.textContent = short(String(agent.class || agent.displayName || state.agent || 'agent'), 12);
  cls.style.color = typeof agent.color === 'string' ? agent.color : '';
  const bar = Math.min(1, Math.max(0, Number(agent.bar) || 0));
  clearTimeout(deck.barTimer);
  deck.barTimer = setTimeout(() => { deckNode('deck-xp-fill').style.width = (bar * 100).toFixed(1) + '%'; }, 60);
  const expr = portraitExpression();
  const byExpr = { error: agent.errorAvatarUrl, execute: agent.executeAvatarUrl, idle: agent.idleAvatarUrl }[expr];
  showAgentPortrait(String(byExpr || agent.avatarUrl || ''));
}

function paintFrequency() {
  const readout = deckNode('deck-freq');
  if (!readout) return;
  clearInterval(deck.dialTimer);
  deck.dialTimer = 0;
  if (view.running && state.agentAssigned) {
    readout.textContent = codecFrequency(state.activeAgent);
  } else if (view.running) {
    const scramble = () => {
      const n = Math.floor(performance.now() / (1000 / 15));
      const digits = [0, 1, 2, 3, 4].map((i) => Math.floor(pcgHash(n * 5 + i) * 10));
      readout.textContent = `${digits[0]}${digits[1]}${digits[2]}.${digits[3]}${digits[4]}`;
    };
    scramble();
    if (!reducedMotion()) deck.dialTimer = setInterval(scramble, 1000 / 15);
  } else {
    readout.textContent = '---.--';
  }
}

// Repaints the whole deck from the state; every phase change comes here.
function paintDeck() {
  if (!deckReady) return;
  const root = deckNode('deck');
  if (!root) return;
  root.dataset.lit = state.everOpened && !phaseIsBroken(state.phase) ? '1' : '0';
  const well = deckNode('deck-agent');
  well.dataset.mode = !view.running ? 'idle' : state.agentAssigned ? 'connected' : 'dialling';
  deckNode('deck-bars').dataset.lit = socketOpen() && view.running ? '1' : '0';
  updateAgentWell(state.activeAgent);
  paintFrequency();
  const last = deckNode('deck-operator-bubble-button');
  last.hidden = !view.lastPrompt;
  paintAgentBubbleButton();
  syncCodecDelegates();
  syncGlitch();
}

// ---- The portrait glitch ----
// Noise over the agent's portrait: heavy while a run dials with no agent
// known, short bursts while connected (about one 0.6 s window in seven).
// Animation frames run only while there is something to paint; between
// bursts a 120 ms poll looks again.

const GLITCH_WINDOW_S = 0.6;
const GLITCH_POLL_MS = 120;
const CYAN_TINT = 'rgb(120,210,255)';
const RED_TINT = 'rgb(255,120,140)';

function glitchAmount(seconds) {
  if (!view.running) return { amount: 0, frames: false };
  if (!state.agentAssigned && !state.activeAgent) {
    return { amount: 0.62 + 0.33 * pcgHash(Math.floor(seconds * 13)), frames: true };
  }
  const dialling = !state.agentAssigned;
  const w = Math.floor(seconds / GLITCH_WINDOW_S);
  if (pcgHash((w ^ 0x51ed2a9f) >>> 0) < 0.86) return { amount: 0, frames: dialling };
  const length = 0.10 + 0.16 * pcgHash((w ^ 0xbeef) >>> 0);
  const into = seconds - w * GLITCH_WINDOW_S;
  if (into >= length) return { amount: 0, frames: dialling };
  const peak = 0.55 + 0.45 * pcgHash((w ^ 0x1234) >>> 0);
  return { amount: peak * (1 - into / length), frames: true };
}

function tintedBand(img, sx, sy, sw, sh, dw, dh, tint) {
  const off = deck.glitchScratch || (deck.glitchScratch = document.createElement('canvas'));
  off.width = Math.max(1, Math.round(dw));
  off.height = Math.max(1, Math.round(dh));
  const c = off.getContext('2d');
  c.globalCompositeOperation = 'source-over';
  c.drawImage(img, sx, sy, sw, sh, 0, 0, off.width, off.height);
  c.globalCompositeOperation = 'multiply';
  c.fillStyle = tint;
  c.fillRect(0, 0, off.width, off.height);
  c.globalCompositeOperation = 'destination-in';
  c.drawImage(img, sx, sy, sw, sh, 0, 0, off.width, off.height);
  return off;
}

function paintGlitch(amount, seconds) {
  const canvas = deckNode('deck-glitch');
  const img = deckNode('deck-agent-img');
  if (!canvas || !img) return;
  const ctx = canvas.getContext('2d');
  const width = Math.max(1, img.clientWidth);
  const height = Math.max(1, img.clientHeight);
  if (canvas.width !== width || canvas.height !== height) { canvas.width = width; canvas.height = height; }
  ctx.clearRect(0, 0, width, height);
  deck.glitchShown = amount > 0.02 ? amount : 0;
  if (amount <= 0.02 || !img.complete || !img.naturalWidth) return;
  const seed = Math.floor(seconds * 120);
  const h = (k) => pcgHash((seed * 7 + k) >>> 0);
  const bands = 2 + Math.floor(h(1) * 3);
  const sxScale = img.naturalWidth / width;
  const syScale = img.naturalHeight / height;
  const fringe = Math.min(1, (110 * amount) / 255);
  for (let i = 0; i < bands; i += 1) {
    const bh = Math.max(1, Math.round(height * (0.05 + 0.12 * h(10 + i * 3))));
    const top = Math.round(height * 0.85 * h(11 + i * 3));
    const shift = (h(12 + i * 3) * 2 - 1) * 0.11 * width * amount;
    const [sx, sy, sw, sh] = [0, top * syScale, img.naturalWidth, bh * syScale];
    ctx.globalAlpha = fringe;
    ctx.drawImage(tintedBand(img, sx, sy, sw, sh, width, bh, CYAN_TINT), shift + 2, top);
    ctx.drawImage(tintedBand(img, sx, sy, sw, sh, width, bh, RED_TINT), shift - 2, top);
    ctx.globalAlpha = 1;
    ctx.drawImage(img, sx, sy, sw, sh, shift, top, width, bh);
  }
  if (h(2) < 0.5) {
    ctx.globalAlpha = Math.min(1, (70 * amount) / 255);
    ctx.fillStyle = '#c8ffd0';
    ctx.fillRect(0, Math.floor(height * h(3)), width, 1);
    ctx.globalAlpha = 1;
  }
}

function glitchStep() {
  deck.glitchFrame = 0;
  deck.glitchTimer = 0;
  if (reducedMotion() || !view.running) { paintGlitch(0, 0); return; }
  const seconds = nowSeconds();
  const { amount, frames } = glitchAmount(seconds);
  paintGlitch(amount, seconds);
  if (frames) deck.glitchFrame = requestAnimationFrame(glitchStep);
  else deck.glitchTimer = setTimeout(glitchStep, GLITCH_POLL_MS);
}

// Starts the glitch when a run is on and none is scheduled; a stopped run
// or reduced motion clears it.
function syncGlitch() {
  if (reducedMotion() || !view.running) {
    cancelAnimationFrame(deck.glitchFrame);
    clearTimeout(deck.glitchTimer);
    deck.glitchFrame = deck.glitchTimer = 0;
    paintGlitch(0, 0);
    return;
  }
  if (deck.glitchFrame || deck.glitchTimer) return;
  glitchStep();
}

// ---- The specialists on air ----

// Each specialist once (whatever the case of its name), and whether a
// dispatch card is among them; nobody while the agent does not run.
function specialistsOnAir() {
  if (!view.running) return { list: [], working: false };
  const seen = new Set();
  const list = [];
  let working = false;
  for (const [key, live] of focus.live) {
    const name = str(live.name).toLowerCase();
    if (seen.has(name)) continue;
    seen.add(name);
    if (String(key).startsWith('dispatch:')) working = true;
    list.push(live);
  }
  return { list, working };
}

function syncCodecDelegates() {
  const strip = deckNode('deck-delegates');
  if (!strip) return;
  const { list, working } = specialistsOnAir();
  strip.hidden = list.length === 0;
  if (!list.length) return;
  strip.querySelector('.word').textContent = working ? 'Working' : 'Consulting';
  const faces = list.slice(0, 3).map((s) => face(s.agent, s.name, 18));
  if (list.length > 3) faces.push(el('span', 'more', '+' + (list.length - 3)));
  strip.querySelector('.faces').replaceChildren(...faces);
  const names = list.slice(0, 2).map((s) => str(s.name) || 'specialist').join(' · ');
  strip.querySelector('.names').textContent = names + (list.length > 2 ? ' +' + (list.length - 2) : '');
}

deckNode('deck-delegates').addEventListener('click', (e) => {
  e.stopPropagation();
  const { list, working } = specialistsOnAir();
  if (!list.length) return;
  const sheet = showSheet(working ? 'WORKING · live' : 'CONSULTING · live', 'Specialists on air', '', []);
  sheet.dataset.sheet = 'delegates';
  const box = sheet.querySelector('.sheet');
  for (const s of list) {
    const row = el('div', 'delegate-row');
    const text = el('div', '');
    text.append(el('div', 'name', str(s.name) || 'specialist'), el('div', 'task', str(s.task) || 'Working…'));
    row.append(face(s.agent, s.name, 28), text);
    box.append(row);
  }
});

// ---- The memory row ----

function blinkLed(toolName) {
  const which = MEMORY_TOOLS.test(String(toolName || '')) ? 'memory' : 'file';
  const light = deckNode('deck-led-' + which);
  if (!light) return;
  light.dataset.on = '1';
  clearTimeout(deck.ledTimers[which]);
  deck.ledTimers[which] = setTimeout(() => { light.dataset.on = '0'; }, LED_MS);
}

function setBrainBadge(n) {
  const badge = deckNode('deck-badge');
  if (!badge) return;
  const count = Math.max(0, Math.floor(Number(n) || 0));
  badge.hidden = count === 0;
  badge.textContent = count > 99 ? '99' : String(count);
}

// A bare number stands for the strength itself; anything else draws none.
function memoryStrength(data) {
  const raw = isObject(data) ? data.strength : data;
  const value = typeof raw === 'number' && Number.isFinite(raw) ? Math.min(1, Math.max(0, raw)) : 0;
  const dash = Math.round(value * RING_LENGTH * 10) / 10;
  deckNode('deck-ring').setAttribute('stroke-dasharray', `${dash} ${RING_LENGTH}`);
}

// ---- The linking overlay ----

const KATAKANA = Array.from({ length: 0xff9d - 0xff66 + 1 }, (_, i) => String.fromCharCode(0xff66 + i));
const randomGlyph = () => KATAKANA[Math.floor(Math.random() * KATAKANA.length)];

function rainFrame() {
  const canvas = deckNode('deck-rain');
  const ratio = Math.min(2, window.devicePixelRatio || 1);
  const size = Math.max(10, Math.round(12 * ratio));
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
    deck.rainColumns = [];
  }
  const ctx = canvas.getContext('2d');
  const columns = Math.ceil(width / size);
  while (deck.rainColumns.length < columns) deck.rainColumns.push(-Math.floor(Math.random() * 21));
  ctx.fillStyle = 'rgba(2,9,4,0.14)';
  ctx.fillRect(0, 0, width, height);
  ctx.font = `${size}px monospace`;
  ctx.fillStyle = '#c8ffd0';
  ctx.shadowColor = '#00ff41';
  ctx.shadowBlur = 6;
  for (let c = 0; c < columns; c += 1) {
    const row = deck.rainColumns[c];
    if (row >= 0) ctx.fillText(randomGlyph(), c * size, (row + 1) * size);
    deck.rainColumns[c] = row * size > height && Math.random() < 0.025 ? 0 : row + 1;
  }
  deck.rainFrame = requestAnimationFrame(rainFrame);
}

// Reveals `text` from the left with a trail of glyphs, then a blinking
// caret; with reduced motion the text shows at once. Each node runs its own
// reveal (the linking overlay and the focus activity line can both be on).
const decodeFrames = new WeakMap();
function stopDecode(node) {
  if (!node) return;
  cancelAnimationFrame(decodeFrames.get(node) || 0);
  decodeFrames.delete(node);
}
function decodeText(node, text) {
  stopDecode(node);
  const full = String(text).replace(/…/g, '...');
  if (reducedMotion()) { node.textContent = full; return; }
  const span = Math.min(2.2, Math.max(0.5, 0.055 * full.length));
  const start = performance.now();
  const step = () => {
    const t = (performance.now() - start) / 1000;
    const shown = Math.min(full.length, Math.floor((t / span) * full.length));
    node.textContent = '';
    node.append(document.createTextNode(full.slice(0, shown)));
    if (shown < full.length) {
      const trail = Math.min(8, full.length - shown);
      for (let i = 0; i < trail; i += 1) {
        const glyph = document.createElement('span');
        glyph.textContent = randomGlyph();
        glyph.style.opacity = String(1 - (0.55 * i) / Math.max(1, trail - 1));
        node.append(glyph);
      }
      decodeFrames.set(node, requestAnimationFrame(step));
      return;
    }
    decodeFrames.delete(node);
    const caret = document.createElement('span');
    caret.className = 'caret';
    node.append(caret);
  };
  step();
}

function syncCodecLink() {
  if (!deckReady) return;
  const overlay = deckNode('deck-linking');
  if (!overlay) return;
  const word = $('link').dataset.state;
  const show = word !== 'live' && word !== 'installed';
  if (show === deck.linkShown) { paintDeck(); return; }
  deck.linkShown = show;
  overlay.hidden = !show;
  cancelAnimationFrame(deck.rainFrame);
  deck.rainFrame = 0;
  if (show) {
    decodeText(deckNode('deck-linking-text'), 'Connecting to mainframe');
    if (!reducedMotion()) deck.rainFrame = requestAnimationFrame(rainFrame);
  } else {
    stopDecode(deckNode('deck-linking-text'));
  }
  paintDeck();
}

// ---- Wiring ----

const CONNECTING_EVENTS = new Set(['Text', 'Reasoning', 'ToolStart', 'SubProgress', 'AskUser']);
const screensBeforeDeck = screens.event;
screens.event = (type, data) => {
  if (type === 'RunStart') {
    setRunning(true);
    if (isObject(data) && data.established === true) markAgentConnected(true);
  }
  screensBeforeDeck(type, data);
  if (CONNECTING_EVENTS.has(type)) markAgentConnected(false);
  if (type === 'ToolStart' && isObject(data)) blinkLed(data.name);
  if (type === 'Recalled') setBrainBadge(state.brainBadge);
  if (type === 'MemoryStrength') memoryStrength(data);
  paintDeck();
};

// The operator's last prompt: the button opens it, the bubble jumps to the
// matching operator bubble of the transcript and flashes it.
deckNode('deck-operator-bubble-button').addEventListener('click', (e) => {
  e.stopPropagation();
  const bubble = deckNode('deck-operator-bubble');
  bubble.querySelector('.speech-text').textContent = String(view.lastPrompt || '');
  bubble.hidden = !bubble.hidden;
});
deckNode('deck-operator-bubble').addEventListener('click', (e) => {
  e.stopPropagation();
  deckNode('deck-operator-bubble').hidden = true;
  const bubbles = [...document.querySelectorAll('#transcript .bubble')];
  const wanted = canonicalPrompt(view.lastPrompt);
  const match = bubbles.filter((b) => canonicalPrompt(b.textContent) === wanted).pop() || bubbles.pop();
  if (!match) return;
  match.scrollIntoView({ block: 'center' });
  match.dataset.flash = '1';
  setTimeout(() => { delete match.dataset.flash; }, 1600);
});
document.addEventListener('click', () => {
  deckNode('deck-operator-bubble').hidden = true;
  deckNode('deck-agent-bubble').hidden = true;
});

// The agent's bubble: the open question's form, else the last reply, whose
// tap jumps to the last assistant paragraph.
function paintAgentBubbleButton() {
  const button = deckNode('deck-agent-bubble-button');
  if (!button) return;
  const ask = state.lastAgentAsk && state.lastAgentAsk.pending ? state.lastAgentAsk : null;
  button.hidden = !ask && !view.lastAgentReply;
  button.dataset.urgent = ask ? '1' : '0';
  const bubble = deckNode('deck-agent-bubble');
  if (button.hidden) bubble.hidden = true;
  // A question answered elsewhere leaves the bubble with the form.
  if (!bubble.hidden && bubble.dataset.askId && (!ask || ask.id !== bubble.dataset.askId)) bubble.hidden = true;
}

function fillAgentBubble() {
  const bubble = deckNode('deck-agent-bubble');
  const ask = state.lastAgentAsk && state.lastAgentAsk.pending ? state.lastAgentAsk : null;
  if (ask) {
    bubble.dataset.askId = ask.id;
    bubble.replaceChildren(askForm(ask));
    return;
  }
  delete bubble.dataset.askId;
  const head = el('div', 'speech-head', 'AGENT · tap to jump to this message');
  const text = el('div', 'speech-text', String(view.lastAgentReply || ''));
  bubble.replaceChildren(head, text);
}

deckNode('deck-agent-bubble-button').addEventListener('click', (e) => {
  e.stopPropagation();
  const bubble = deckNode('deck-agent-bubble');
  deckNode('deck-operator-bubble').hidden = true;
  if (bubble.hidden) fillAgentBubble();
  bubble.hidden = !bubble.hidden;
});
deckNode('deck-operator-bubble-button').addEventListener('click', () => { deckNode('deck-agent-bubble').hidden = true; });
deckNode('deck-agent-bubble').addEventListener('click', (e) => {
  e.stopPropagation();
  const bubble = deckNode('deck-agent-bubble');
  if (bubble.dataset.askId) return;
  bubble.hidden = true;
  const paragraphs = document.querySelectorAll('#transcript .node[data-kind="assistant"]');
  const match = paragraphs[paragraphs.length - 1];
  if (!match) return;
  match.scrollIntoView({ block: 'center' });
  match.dataset.flash = '1';
  setTimeout(() => { delete match.dataset.flash; }, 1600);
});
deckReady = true;
syncCodecLink();
