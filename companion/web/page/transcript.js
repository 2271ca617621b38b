
// ---- The transcript: streams, tools, questions, lines and cards ----

const tx = {
  para: null,
  paraText: '',
  thinking: null,
  thinkText: '',
  thinkStart: 0,
  group: null,
  tools: new Map(),
  touched: [],
  usage: null,
  recalled: [],
  context: null,
  ask: null,
  asks: new Map(),
  campaigns: new Map(),
  dispatches: new Map(),
};

const el = (tag, cls, text) => {
  const node = document.createElement(tag);
  if (cls) node.className = cls;
  if (text !== undefined) node.textContent = String(text);
  return node;
};
const str = (v) => (typeof v === 'string' ? v : '');
const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

// Colours and portraits come from roster files a cloned repository can
// ship: only plain CSS colours and pictures of this origin are used.
function safeColor(value) {
  const c = str(value).trim();
  if (/^#([0-9a-f]{3}|[0-9a-f]{6})$/i.test(c)) return c;
  if (/^rgba?\(\s*[\d.]+%?\s*,\s*[\d.]+%?\s*,\s*[\d.]+%?\s*(,\s*[\d.]+%?\s*)?\)$/i.test(c)) return c;
  if (/^[a-z]{3,24}$/i.test(c)) return c;
  return '';
}
function safePortrait(value) {
  const u = str(value).trim();
  // Browsers drop tabs and line breaks inside addresses: "/\t/host" would
  // leave this origin.
  if (/[\s\u0000-\u001f\\]/.test(u)) return '';
  if (/^data:image\/[a-z0-9.+-]+[;,]/i.test(u)) return u;
  if (u.startsWith('/') && !u.startsWith('//')) return portraitUrl(u);
  return '';
}

// ---- Closing what is open ----

// A closed paragraph gives its place back to the activity line.
function closeParagraph() {
  const had = !!tx.para;
  tx.para = null;
  tx.paraText = '';
  if (had) paintActivity();
}
function closeThinking() {
  if (tx.thinking) tx.thinking.querySelector('.think-label').textContent = 'Thought · ' + fmtDur(Date.now() - tx.thinkStart);
  tx.thinking = null;
  tx.thinkText = '';
}
function endToolGroup() { tx.group = null; }

// Before any new entry: the paragraph, the thinking block and the tool
// group end; a card leaves the focus action group open.
screens.closeOpenEntries = (fromCard = false) => {
  if (!fromCard) finalizeFocusGroup(false);
  closeParagraph();
  closeThinking();
  endToolGroup();
};

// ---- Streams ----

function dropBookkeeping(text) { return text.split(/\n\s*\n/).filter((p) => !isBookkeeping(p)).join('\n\n'); }

// A paragraph's text up to its last blank line outside a code block never
// changes again: it is rendered once, and each piece renders only the text
// after it. Light markdown of "A\n\nB" is that of A followed by that of B.
function renderParagraph(node, text) {
  const body = node.querySelector('.body');
  let done = body.querySelector(':scope > .md-done');
  let tail = body.querySelector(':scope > .md-tail');
  if (!done || !tail || node._mdDone === undefined || !text.startsWith(node._mdDone)) {
    done = el('div', 'md-done');
    tail = el('div', 'md-tail');
    body.replaceChildren(done, tail);
    node._mdDone = '';
  }
  const rest = text.slice(node._mdDone.length);
  let cut = rest.lastIndexOf('\n\n');
  while (cut > 0 && (rest.slice(0, cut).split('```').length - 1) % 2 === 1) cut = rest.lastIndexOf('\n\n', cut - 1);
  if (cut > 0) {
    done.insertAdjacentHTML('beforeend', mdLite(rest.slice(0, cut)));
    node._mdDone += rest.slice(0, cut + 2);
  }
  tail.innerHTML = mdLite(text.slice(node._mdDone.length));
}

// The paragraph is rendered again from its whole text on every piece; in
// focus mode a paragraph of bookkeeping alone never opens.
function streamText(piece) {
  if (typeof piece !== 'string') return;
  markConnected();
  tx.paraText += piece;
  const shown = focusMode() ? dropBookkeeping(tx.paraText) : tx.paraText;
  if (!tx.para) {
    if (!shown.trim()) return;
    const buffered = tx.paraText;
    screens.closeOpenEntries();
    tx.paraText = buffered;
    tx.para = railNode('accent', 'assistant', '');
    tx.para.dataset.md = '1';
    renderParagraph(tx.para, shown);
    append(tx.para, true);
  } else {
    renderParagraph(tx.para, shown);
    followSoon();
  }
  view.lastAgentReply = shown;
  setPhase('streaming', 'assistant streaming');
  paintActivity();
}

function streamReasoning(piece) {
  closeParagraph();
  if (focusMode()) { setFocusActivity('Thinking through the work…'); return; }
  if (typeof piece !== 'string') return;
  if (!tx.thinking) {
    screens.closeOpenEntries();
    const node = railNode('reason', 'thinking', '');
    const body = node.querySelector('.body');
    const head = el('button', 'think-head');
    head.type = 'button';
    head.append(el('span', 'caret', '▸'), ' ', el('span', 'think-label', 'Thinking · '));
    const raw = el('div', 'think-body');
    raw.hidden = true;
    head.addEventListener('click', () => { raw.hidden = !raw.hidden; head.querySelector('.caret').textContent = raw.hidden ? '▸' : '▾'; });
    body.append(head, raw);
    tx.thinking = node;
    tx.thinkStart = Date.now();
    append(node, true);
  }
  tx.thinkText += piece;
  tx.thinking.querySelector('.think-body').textContent = tx.thinkText;
  tx.thinking.querySelector('.think-label').textContent = 'Thinking · ' + fmtDur(Date.now() - tx.thinkStart);
  setPhase('reasoning', 'thinking through context');
  afterAppend(false);
}

// ---- Run start and end ----

function runStart(data) {
  const d = isObject(data) ? data : {};
  discardFocusGroup();
  tx.tools.clear();
  focus.runOpen = true;
  tx.touched = [];
  tx.usage = null;
  tx.context = null;
  const agent = isObject(d.agent) ? d.agent : str(d.agent) ? { displayName: d.agent } : null;
  if (agent) {
    const name = str(agent.displayName) || str(agent.id);
    if (name) state.agent = name;
    const key = (a) => [str(a.id).toLowerCase(), str(a.displayName).toLowerCase()];
    const [id, dn] = key(agent);
    const at = state.roster.findIndex((a) => { const [oi, on] = key(a); return (id && oi === id) || (dn && on === dn); });
    if (at >= 0) state.roster[at] = { ...state.roster[at], ...agent };
    else state.roster.push({ ...agent });
    state.activeAgent = { ...(at >= 0 ? state.roster[at] : agent) };
  }
  const prompt = str(d.prompt);
  if (prompt && !isHarnessText(prompt)) {
    if (canonicalPrompt(prompt) !== canonicalPrompt(view.lastLocalPrompt)) userBubble(prompt, true);
    view.lastPrompt = prompt;
  }
  if (!state.needResync) view.lastLocalPrompt = '';
  view.running = true;
  setFocusActivity(d.established === true ? 'Working on the task…' : 'Connecting to the agent…');
  if (d.established === true) setPhase('working', 'working…');
  else setPhase('dialing', 'connecting…');
}

function markConnected() { view.running = true; }

// Streaming pieces come faster than frames: the transcript follows them
// once per frame instead of laying out the page for every piece.
let followFrame = 0;
function followSoon() {
  if (!view.following || followFrame) return;
  followFrame = requestAnimationFrame(() => { followFrame = 0; if (view.following) scrollDown(); });
}

// The strip under a finished run: its outcome, the files it touched, and
// outside focus mode the tokens it spent.
function runSummary(reason) {
  const strip = el('div', 'summary');
  const facts = [/cancel/i.test(reason) ? 'cancelled' : 'done'];
  facts.push(plural(tx.touched.length, 'file'));
  if (!focusMode() && isObject(tx.usage)) {
    const u = tx.usage;
    const total = Number(u.total_tokens) || (Number(u.prompt_tokens) || 0) + (Number(u.completion_tokens) || 0);
    facts.push('~' + total + ' tok');
    const cache = Number(u.cache_read_tokens ?? u.cache_read_input_tokens) || 0;
    if (cache > 0) facts.push('cache ' + cache);
  }
  strip.append(el('div', 'facts', facts.join(' · ')));
  if (tx.touched.length) {
    const chips = el('div', 'chips');
    for (const path of tx.touched.slice(0, 8)) {
      const chip = el('button', 'chip', short(path, 36));
      chip.type = 'button';
      chip.title = path;
      chip.addEventListener('click', () => requestFileDiff(path));
      chips.append(chip);
    }
    if (tx.touched.length > 8) chips.append(el('span', 'more', `+${tx.touched.length - 8} more`));
    strip.append(chips);
  }
  screens.closeOpenEntries();
  append(strip);
}

// ---- Questions ----

const APPROVAL_PREFIXES = ['approve-', 'setting-', 'hook-approval-', 'review-'];

// The question's form: options as chips, a field of one's own and Reply;
// the transcript shows it, and the agent's speech bubble on the deck too.
function askForm(ask) {
  const box = el('div', 'ask');
  box.append(el('div', 'kicker', ask.approval ? 'AGENT · needs your approval' : 'AGENT · asking you'));
  box.append(el('div', 'question', ask.question));
  const chips = el('div', 'chips');
  for (const option of ask.options) {
    const chip = el('button', 'chip', option);
    chip.type = 'button';
    if (ask.approval && /deny/i.test(option)) chip.dataset.safe = '1';
    chip.addEventListener('click', () => {
      if (!ask.multi) { answerAsk(ask, option); return; }
      const at = ask.picked.indexOf(option);
      if (at >= 0) ask.picked.splice(at, 1); else ask.picked.push(option);
      chip.dataset.on = at >= 0 ? '0' : '1';
    });
    chips.append(chip);
  }
  box.append(chips);
  const row = el('div', 'reply');
  const field = el('input');
  field.placeholder = ask.multi ? 'Add free text…' : 'Your own answer…';
  const reply = el('button', 'send', 'Reply');
  reply.type = 'button';
  const submit = () => {
    const typed = field.value.trim();
    const text = ask.multi ? [...ask.picked, ...(typed ? [typed] : [])].join(', ') : typed;
    if (text) answerAsk(ask, text);
  };
  reply.addEventListener('click', submit);
  field.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); submit(); } });
  if (ask.multi) {
    const clear = el('button', 'clear', 'Clear');
    clear.type = 'button';
    clear.addEventListener('click', () => { ask.picked = []; chips.querySelectorAll('.chip').forEach((c) => { c.dataset.on = '0'; }); });
    row.append(clear);
  }
  row.append(field, reply);
  box.append(row);
  return box;
}

function askUser(data) {
  const d = isObject(data) ? data : {};
  screens.closeOpenEntries();
  markConnected();
  setPhase('ask', 'answer needed');
  const id = str(d.id) || 'ask-' + Date.now();
  for (const old of tx.asks.values()) old.node.remove();
  tx.asks.clear();
  const ask = {
    id,
    question: str(d.question) || 'Question',
    options: Array.isArray(d.options) ? d.options.map((o) => String(o ?? '')).filter((o) => o) : [],
    multi: d.multi === true,
    approval: APPROVAL_PREFIXES.some((p) => id.startsWith(p)),
    pending: true,
    picked: [],
  };
  const box = askForm(ask);
  box.dataset.askId = id;
  ask.node = box;
  tx.asks.set(id, ask);
  tx.ask = ask;
  state.lastAgentAsk = ask;
  append(box);
}

function answerAsk(ask, text) {
  if (!send({ type: 'Answer', data: { id: ask.id, text } })) {
    meta('err', 'answer not sent · phone is offline');
    setPhase('offline', 'answer not sent');
    return false;
  }
  closeAsk(ask);
  meta('', 'answered · ' + short(text, 64));
  setPhase('answered', 'answer sent');
  return true;
}

function closeAsk(ask) {
  ask.pending = false;
  ask.node.remove();
  tx.asks.delete(ask.id);
  if (tx.ask === ask) { tx.ask = null; state.lastAgentAsk = null; }
}

function askResolved(data) {
  const id = isObject(data) ? str(data.id) : '';
  for (const ask of [...tx.asks.values()]) if (!id || ask.id === id) closeAsk(ask);
  meta('', 'ask resolved');
  setPhase('running', 'ask resolved');
}

// ---- Other entries ----

function showImage(data) {
  const d = isObject(data) ? data : {};
  const url = str(d.data_url);
  if (!/^data:image\//i.test(url)) return;
  screens.closeOpenEntries();
  const node = railNode('accent', 'image', '');
  const body = node.querySelector('.body');
  const img = el('img', 'shot');
  img.loading = 'lazy';
  img.alt = str(d.caption) || 'screenshot';
  img.src = url;
  img.addEventListener('click', () => {
    const full = el('div', 'fullshot');
    const big = el('img');
    big.src = url;
    big.alt = img.alt;
    full.append(big);
    full.addEventListener('click', () => full.remove());
    document.body.append(full);
  });
  body.append(img);
  if (str(d.caption)) body.append(el('div', 'caption', d.caption));
  append(node);
  setPhase('image', 'screenshot shared');
}

function recalledLine(list) {
  tx.recalled = Array.isArray(list) ? list : [];
  state.brainBadge = tx.recalled.length;
  const line = meta('', `◎ recalled ${tx.recalled.length} ${tx.recalled.length === 1 ? 'memory' : 'memories'}`);
  if (line) { line.title = 'In mind this run'; line.dataset.peek = 'mind'; }
  setPhase('context', 'context recalled');
}

function usageLine(data) {
  tx.usage = isObject(data) ? data : null;
  const u = tx.usage || {};
  const text = `↑${Number(u.prompt_tokens) || 0} ↓${Number(u.completion_tokens) || 0} Σ${Number(u.total_tokens) || 0}`;
  if (!focusMode()) meta('', '∑ ' + text);
  setPhase('usage', 'usage reported');
}

function contextLine(data) {
  tx.context = isObject(data) ? data : null;
  const sections = tx.context && Array.isArray(tx.context.sections) ? tx.context.sections : [];
  if (focusMode() || !sections.length) return;
  const total = Number(tx.context.total_tokens) || sections.reduce((sum, s) => sum + (Number(s && s.tokens) || 0), 0);
  const line = meta('', `◫ context ~${total} tok · tap for buckets`);
  if (line) line.dataset.peek = 'mind';
}

function hookLine(data) {
  const d = isObject(data) ? data : {};
  const event = str(d.event);
  const status = str(d.status);
  const detail = str(d.detail);
  if (focusMode()) {
    const none = /^skipped$/i.test(status) && detail === `No ${event} hooks configured.`;
    if ((event === 'SessionStart' || event === 'UserPromptSubmitted') && none) return;
    if ((event === 'RunFinished' || event === 'PreMissionComplete')
      && (none || (status === 'ran' && new RegExp(`^Ran \\d+ ${event} hooks?\\.$`).test(detail)))) return;
  }
  const failed = /fail|error|block/i.test(status);
  meta(failed ? 'err' : '', '⚑ ' + (event || 'lifecycle') + ' · ' + status + (detail ? ' — ' + detail : ''));
  setPhase(failed ? 'hook error' : 'hook', event || 'hook');
}

function levelCard(data) {
  const d = isObject(data) ? data : {};
  const up = d.leveled_up === true || d.levelled_up === true;
  const level = Number.isFinite(Number(d.level)) && d.level !== null && d.level !== undefined ? Number(d.level) : 1;
  const clamp = (v) => Math.min(1, Math.max(0, Number(v) || 0));
  const box = el('div', 'level');
  box.tabIndex = 0;
  const head = el('div', 'head');
  head.append(el('span', 'caret', up ? '▾' : '▸'), el('span', 'lvl', 'LVL ' + level),
    el('span', 'name', str(d.agent_name) || str(d.agent) || 'agent'), el('span', 'tag', up ? '▲ level up' : '+1 run'));
  const inner = el('div', 'inner');
  inner.hidden = !up;
  const bar = el('div', 'bar');
  const fill = el('div', 'fill');
  bar.append(fill);
  const from = clamp(d.bar_before);
  const to = clamp(d.bar);
  const move = () => {
    fill.style.width = from * 100 + '%';
    setTimeout(() => { if (fill.isConnected || box.isConnected) fill.style.width = to * 100 + '%'; }, 60);
  };
  inner.append(bar, el('div', 'runs', 'run experience · ' + plural(Number(d.runs) || 0, 'run')));
  if (str(d.mission)) inner.append(el('div', 'mission', '✔ mission complete · ' + d.mission));
  const learned = Array.isArray(d.learned) ? d.learned.filter(isObject) : [];
  if (learned.length) {
    inner.append(el('div', 'learned', 'learned this run · ' + learned.length));
    for (const item of learned) inner.append(el('div', 'row', (str(item.kind) || 'memory') + ' ' + str(item.summary)));
  }
  const toggle = () => {
    inner.hidden = !inner.hidden;
    head.querySelector('.caret').textContent = inner.hidden ? '▸' : '▾';
    if (!inner.hidden) move();
  };
  box.addEventListener('click', toggle);
  box.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); toggle(); } });
  box.append(head, inner);
  if (up) move(); else fill.style.width = to * 100 + '%';
  screens.closeOpenEntries(true);
  append(box);
  if (view.running) setPhase(up ? 'level up' : 'progress', 'run experience');
  else if (up && state.phase !== 'finished' && state.phase !== 'idle') setPhase('level up', 'run experience');
}

// ---- Campaign and dispatch cards ----

function cardButton(label, act, primary, disabled = false) {
  const b = el('button', primary ? 'primary' : '', label);
  b.type = 'button';
  b.disabled = disabled;
  if (act) b.addEventListener('click', act);
  return b;
}

function campaignCard(data) {
  if (!isObject(data) || !str(data.id)) return;
  const d = data;
  const kind = /^(ready_for_review|readyforreview|finish)$/i.test(str(d.kind)) ? 'review' : 'start';
  const key = d.id + '::' + kind;
  const busy = kind === 'start' && (/^(running|working)$/i.test(str(d.status)) || d.running === true);
  const running = busy && view.running;
  const fire = (type, label) => () => {
    if (!send({ type, data: { id: d.id } })) {
      meta('err', label + ' not sent · phone is offline');
      setPhase('offline', label + ' not sent');
      return;
    }
    meta('', label + ' · desk notified');
    setPhase('campaign', label.toLowerCase());
  };
  let icon; let title; let tag; let colour; let buttons;
  const panel = cardButton('Open panel', fire('FocusCampaign', 'Open panel'), false);
  const abort = () => cardButton('Abort', fire('AbortCampaign', 'Abort'), false);
  if (kind === 'review') {
    const merge = d.promote_is_merge !== false;
    const label = merge ? 'Merge to main' : 'Commit to main';
    [icon, title, tag, colour] = ['✓', 'Ready for review', 'review', '#5ad1e6'];
    buttons = [cardButton('Launch test', fire('CampaignLaunchTest', 'Launch test'), true), cardButton(label, fire('CampaignMerge', label)),
      panel, cardButton('Draft PR', fire('CampaignDraftPr', 'Draft PR'), false, !merge)];
  } else if (running) {
    [icon, title, tag, colour] = ['◌', 'Campaign in progress', 'running', '#d8a200'];
    buttons = [cardButton('Working…', null, true, true), panel, abort()];
  } else if (busy) {
    [icon, title, tag, colour] = ['⚑', 'Campaign in progress', 'in progress', '#39d98a'];
    buttons = [panel, abort()];
    buttons[0].className = 'primary';
  } else {
    [icon, title, tag, colour] = ['⚑', 'Campaign', 'ready', '#39d98a'];
    buttons = [cardButton('Start campaign', fire('StartCampaign', 'Start campaign'), true), panel, abort()];
  }
  const box = el('div', 'card campaign');
  const head = el('div', 'head');
  const tagNode = el('span', 'tag', tag);
  tagNode.style.color = colour;
  head.append(el('span', 'icon', icon), el('span', 'title', title), tagNode);
  const body = el('div', 'text');
  body.append(el('b', '', str(d.title) || d.id));
  if (str(d.goal)) body.append(el('div', 'dim', d.goal));
  const count = Number(d.mission_count) || 0;
  body.append(el('div', 'dim', (count > 0 ? plural(count, 'mission') + ' · ' : '') + 'id ' + short(d.id, 12)));
  if (str(d.placement)) body.append(el('div', 'dim', d.placement));
  const row = el('div', 'buttons');
  row.append(...buttons);
  box.append(head, body, row);
  box.dataset.campaign = key;
  box._campaign = d;
  placeCard(tx.campaigns, key, box);
}

// A card keyed by id is redrawn where it stands.
function placeCard(registry, key, box) {
  const old = registry.get(key);
  registry.set(key, box);
  if (old && old.isConnected) { old.replaceWith(box); return; }
  screens.closeOpenEntries(true);
  append(box);
}

function dispatchCard(data) {
  if (!isObject(data) || !str(data.id)) return;
  const d = data;
  const status = str(d.status).toLowerCase();
  const queued = status === 'queued';
  const running = !queued && (status === 'running' || d.running === true);
  let icon; let tag; let colour;
  if (queued) [icon, tag, colour] = ['◷', 'queued', '#8a8a8a'];
  else if (running && d.needs_you === true) [icon, tag, colour] = ['✋', 'needs you', '#5ad1e6'];
  else if (running) [icon, tag, colour] = ['◌', 'running', '#d8a200'];
  else [icon, tag, colour] = ['✓', 'done', '#3fae5a'];
  const specialist = str(d.specialist) || 'Specialist';
  const box = el('div', 'card dispatch');
  const head = el('div', 'head');
  const iconNode = el('span', 'icon', icon);
  const tagNode = el('span', 'tag', tag);
  iconNode.style.color = tagNode.style.color = colour;
  head.append(iconNode, el('span', 'title', specialist + (str(d.title) ? ' · ' + short(d.title, 40) : '')), tagNode);
  box.append(head);
  if (running) {
    box.append(el('div', 'text', d.needs_you === true ? 'Waiting for your answer on the desk…' : str(d.activity) || 'working…'));
  } else if (!queued) {
    if (str(d.synthesis)) box.append(el('div', 'text', d.synthesis));
    const n = (k) => Number(d[k]) || 0;
    const stats = [n('files') && plural(n('files'), 'file'), n('insertions') && '+' + n('insertions'),
      n('deletions') && '-' + n('deletions'), n('commits') && plural(n('commits'), 'commit')].filter(Boolean);
    if (stats.length) box.append(el('div', 'dim', stats.join('  ')));
  }
  placeCard(tx.dispatches, d.id, box);
  noteDispatch(d, running, specialist);
}

// ---- Roster, live chrome and the view resets ----

function parkIdleLiveChrome() {
  forgetSpecialists();
  if (view.running) return;
  for (const box of tx.campaigns.values()) {
    if (box.isConnected && box._campaign && box.querySelector('.tag').textContent === 'running') {
      campaignCard(box._campaign);
    }
  }
}

function resetLiveBindings() {
  closeParagraph();
  closeThinking();
  invalidateFocusRun();
  $('transcript').querySelectorAll('[data-live]').forEach((n) => n.remove());
  focus.activityNode = null;
  endToolGroup();
}

function resetScreens() {
  resetLiveBindings();
  for (const ask of [...tx.asks.values()]) closeAsk(ask);
  tx.recalled = [];
  tx.context = null;
  tx.usage = null;
  tx.touched = [];
  tx.campaigns.clear();
  tx.dispatches.clear();
  state.brainBadge = 0;
  state.lastAgentAsk = null;
}

// ---- Wiring ----

screens.event = (type, data) => {
  switch (type) {
    case 'RunStart': runStart(data); break;
    case 'Text': streamText(data); break;
    case 'Reasoning': streamReasoning(data); break;
    case 'ToolStart': toolStart(data); break;
    case 'ToolDone': toolDone(data); break;
    case 'SubProgress': subProgress(data); break;
    case 'AskUser': askUser(data); break;
    case 'AskResolved': askResolved(data); break;
    case 'Image': showImage(data); break;
    case 'Recalled': recalledLine(data); break;
    case 'Usage': usageLine(data); break;
    case 'ContextBreakdown': contextLine(data); break;
    case 'Hook': hookLine(data); break;
    case 'Progression': levelCard(data); break;
    case 'CampaignCard': campaignCard(data); break;
    case 'DispatchCard': dispatchCard(data); break;
    case 'FileDiff': fillFileDiff(data); break;
    default: break;
  }
};
