
// ---- Tool calls outside focus mode: groups, single nodes, Bash cards ----

const TOOL_CATEGORIES = {
  discovery: { names: ['Read', 'Glob', 'Grep'], running: 'Searching workspace', done: 'Searched workspace', glyph: 'search' },
  recall: { names: ['VessarinPrepare', 'HalvicorPrepare', 'MemoryRecall', 'MemoryList', 'ProjectEvents', 'SkillsList'],
    running: 'Consulting memory', done: 'Consulted memory', glyph: 'brain' },
  delegate: { names: ['Delegate'], running: 'Consulting specialists', done: 'Consulted specialists', glyph: 'spark' },
};
const EDIT_TOOLS = ['Write', 'Edit', 'MultiEdit', 'ApplyPatch', 'EditSymbol'];
const OPEN_ON_DONE = new Set([...EDIT_TOOLS, 'Bash']);
const GLYPHS = { doc: '▤', search: '⌕', pencil: '✎', bolt: 'ϟ', brain: '◉', spark: '✦', plug: '⏚', gear: '⚙' };
const RECALL_TOOLS = new Set(TOOL_CATEGORIES.recall.names);

function toolCategory(name) {
  return Object.keys(TOOL_CATEGORIES).find((k) => TOOL_CATEGORIES[k].names.includes(name)) || '';
}
function toolGlyph(name) {
  if (name === 'Read') return 'doc';
  if (name === 'Glob' || name === 'Grep') return 'search';
  if (EDIT_TOOLS.includes(name)) return 'pencil';
  if (name === 'Bash') return 'bolt';
  if (RECALL_TOOLS.has(name)) return 'brain';
  if (name === 'MemoryRemember' || name === 'WikiAppendLog') return 'spark';
  if (name.startsWith('mcp__')) return 'plug';
  return 'gear';
}
function glyphNode(kind) {
  const g = el('span', 'glyph', GLYPHS[kind] || GLYPHS.gear);
  g.dataset.glyph = kind;
  g.setAttribute('aria-hidden', 'true');
  return g;
}

// What a row shows of the call: the summary without the tool's own name in
// front and without a first word said twice; for Bash the command.
function toolPreview(name, summary) {
  let text = str(summary).trim();
  if (name === 'Bash') {
    text = text.replace(/^Bash( \(background\))?\s*/, '').replace(/^\$ /, '');
    return '$ ' + (text.length > 72 ? text.slice(0, 69) + '…' : text);
  }
  if (name && text.toLowerCase().startsWith(name.toLowerCase())) text = text.slice(name.length).trimStart();
  const twice = /^(\S+)\s+\1(?=\s|$)/.exec(text);
  if (twice) text = text.slice(twice[1].length).trimStart();
  return text;
}

function recordTouched(summary) {
  const m = /^(Write|Edit|MultiEdit)\s+(\S+)/.exec(str(summary));
  if (!m || m[2] === '(n' || tx.touched.includes(m[2])) return;
  tx.touched.push(m[2]);
}

function toolStart(data) {
  const d = isObject(data) ? data : {};
  const name = str(d.name) || 'tool';
  const id = str(d.id);
  const summary = str(d.summary);
  closeParagraph();
  closeThinking();
  markConnected();
  setPhase('tool', 'running ' + name);
  recordTouched(summary);
  if (name === 'Delegate') noteDelegateStart(id, summary);
  if (focusMode()) { focusToolStart(id, name, summary); return; }
  const entry = { id, name, summary, started: Date.now(), pending: true, progress: [] };
  const cat = toolCategory(name);
  if (cat) {
    if (!tx.group || tx.group.cat !== cat) {
      screens.closeOpenEntries();
      tx.group = openToolGroup(cat);
    }
    addGroupRow(tx.group, entry);
  } else {
    screens.closeOpenEntries();
    entry.node = singleToolNode(entry);
    append(entry.node, false);
  }
  if (id) tx.tools.set(id, entry);
}

function openToolGroup(cat) {
  const node = railNode('pending', 'tools', '');
  const body = node.querySelector('.body');
  const head = el('button', 'group-head');
  head.type = 'button';
  const group = { cat, node, head, rows: el('div', 'rows'), entries: [], started: Date.now(), failed: false,
    faces: el('span', 'faces'), label: el('span', 'label') };
  head.append(el('span', 'caret', '▾'), glyphNode(TOOL_CATEGORIES[cat].glyph), group.faces, group.label);
  head.addEventListener('click', () => {
    group.rows.hidden = !group.rows.hidden;
    head.querySelector('.caret').textContent = group.rows.hidden ? '▸' : '▾';
  });
  body.append(head, group.rows);
  append(node, false);
  return group;
}

function addGroupRow(group, entry) {
  entry.group = group;
  const row = el('div', 'row');
  row.dataset.dot = 'pending';
  row.append(el('span', 'dot'));
  if (entry.name === 'Delegate') {
    const who = parseDelegate(entry.summary);
    entry.specialist = who;
    const chip = el('span', 'face-chip');
    chip.append(face(findAgent(who.name), who.name, 16), 'Delegate → ' + who.name);
    row.append(chip, el('span', 'preview', who.task));
  } else {
    row.append(el('span', 'name', entry.name), ' ', el('span', 'preview', toolPreview(entry.name, entry.summary)));
  }
  row.append(el('span', 'dur'));
  entry.row = row;
  entry.box = el('div', 'progress');
  entry.box.hidden = true;
  group.rows.append(row, entry.box);
  group.entries.push(entry);
  paintGroup(group);
}

function paintGroup(group) {
  const cat = TOOL_CATEGORIES[group.cat];
  const pending = group.entries.some((e) => e.pending);
  let label = pending ? cat.running : cat.done + ' · ' + fmtDur(Date.now() - group.started);
  if (group.cat === 'delegate') {
    const names = [];
    for (const e of group.entries) if (!names.some((n) => n.toLowerCase() === e.specialist.name.toLowerCase())) names.push(e.specialist.name);
    label += ' · ' + names.slice(0, 3).join(', ') + (names.length > 3 ? ` +${names.length - 3}` : '');
    group.faces.replaceChildren(...names.slice(0, 5).map((n) => face(findAgent(n), n, 18)));
    if (names.length > 5) group.faces.append(el('span', 'more', `+${names.length - 5}`));
  } else {
    const counts = new Map();
    for (const e of group.entries) counts.set(e.name, (counts.get(e.name) || 0) + 1);
    for (const [name, n] of counts) label += ` · ${n} ${name.toLowerCase()}${n > 1 ? 's' : ''}`;
  }
  group.label.textContent = label;
  group.node.dataset.dot = group.failed ? 'err' : pending ? 'pending' : 'ok';
  if (!pending) { group.rows.hidden = true; group.head.querySelector('.caret').textContent = '▸'; }
}

function singleToolNode(entry) {
  const node = railNode('pending', 'tool', '');
  const body = node.querySelector('.body');
  const head = el('button', 'tool-head');
  head.type = 'button';
  entry.dur = el('span', 'dur');
  head.append(el('span', 'caret', '▸'), glyphNode(toolGlyph(entry.name)), el('span', 'name', entry.name), entry.dur,
    el('span', 'preview', toolPreview(entry.name, entry.summary)));
  entry.body = el('div', 'result');
  entry.body.hidden = true;
  head.addEventListener('click', () => openToolBody(entry, entry.body.hidden));
  body.append(head, entry.body);
  return node;
}
function openToolBody(entry, open) {
  entry.body.hidden = !open;
  entry.node.querySelector('.tool-head .caret').textContent = open ? '▾' : '▸';
}

const resultText = (v) => (typeof v === 'string' ? v : v === undefined || v === null ? '' : JSON.stringify(v, null, 2));

function toolDone(data) {
  const d = isObject(data) ? data : {};
  const id = str(d.id);
  const ok = d.ok !== false;
  const result = resultText(d.result);
  const live = forgetSpecialist(id);
  if (focusMode()) { focusToolDone(id, ok, result, live); return; }
  setPhase(ok ? 'tool done' : 'tool error', ok ? 'tool completed' : 'tool failed');
  const entry = id ? tx.tools.get(id) : null;
  if (!entry) {
    if (!ok) card('err', '!', 'tool failed', 'tool', result);
    return;
  }
  tx.tools.delete(id);
  entry.pending = false;
  const took = fmtDur(Date.now() - entry.started);
  if (entry.group) {
    entry.row.dataset.dot = ok ? 'ok' : 'err';
    entry.row.querySelector('.dur').textContent = took;
    if (!ok) entry.group.failed = true;
    paintGroup(entry.group);
    if (entry.name === 'Delegate') reportEntry(entry.specialist, result, ok);
  } else {
    entry.node.dataset.dot = ok ? 'ok' : 'err';
    entry.dur.textContent = took;
    if (result.trim()) {
      // The progress lines stay above the result.
      entry.body.querySelectorAll(':scope > :not(.sub)').forEach((n) => n.remove());
      entry.body.append(entry.name === 'Bash' ? renderBashCard(result, ok) : el('div', 'plain', result));
    }
    if (!ok || OPEN_ON_DONE.has(entry.name)) openToolBody(entry, true);
  }
  afterAppend(false);
}

function subProgress(data) {
  const d = isObject(data) ? data : {};
  const id = str(d.id);
  const label = str(d.label);
  markConnected();
  updateSpecialistTask(id, label);
  if (focusMode()) { focusSubProgress(id, label); return; }
  const entry = id ? tx.tools.get(id) : null;
  if (!entry || !label) return;
  entry.progress.push('↳ ' + label);
  if (entry.progress.length > 4) entry.progress.shift();
  const box = entry.group ? entry.box : entry.body;
  const lines = entry.progress.map((t) => el('div', 'sub', t));
  if (entry.group) box.replaceChildren(...lines);
  else {
    box.querySelectorAll(':scope > .sub').forEach((n) => n.remove());
    box.prepend(...lines);
  }
  box.hidden = false;
  if (!entry.group) openToolBody(entry, true);
  afterAppend(false);
}

// ---- The Bash card ----

function renderBashCard(text, reportedOk = true) {
  let command = '';
  let exit = '';
  let section = '';
  const output = [];
  for (const line of String(text ?? '').split(/\r?\n/)) {
    if (line.startsWith('$ ') && !command) { command = line.slice(2); continue; }
    if (line === 'stdout:' || line === 'stderr:') { section = line.slice(0, -1); continue; }
    if (line === '(no stdout)') continue;
    if (/^(exit |\[exit |\[killed)/.test(line)) { exit = line.replace(/^\[/, '').replace(/\]$/, ''); continue; }
    output.push({ text: line, section });
  }
  while (output.length && !output[output.length - 1].text.trim()) output.pop();
  const failed = !reportedOk || (!!exit && !exit.includes('exit 0') && !/(^|\s)0$/.test(exit));
  const box = el('div', 'bash');
  const head = el('button', 'bash-head');
  head.type = 'button';
  const mode = el('span', 'mode');
  head.append(el('span', 'caret', '▾'), el('span', 'name', 'Bash'));
  if (exit) {
    const badge = el('span', 'badge', exit);
    badge.dataset.ok = failed ? '0' : '1';
    head.append(badge);
  }
  head.append(el('span', 'count', output.length === 1 ? '1 line' : `${output.length} lines`), mode);
  box.append(head);
  if (command) box.append(el('div', 'cmd', '$ ' + command));
  const note = el('div', 'note');
  const out = el('div', 'out');
  box.append(note, out);
  let full = failed && output.length <= 20;
  const paint = () => {
    mode.textContent = full ? 'full output' : 'tail preview';
    const shown = full ? output : output.filter((l) => l.text.trim()).slice(-4);
    note.textContent = !full && output.length > 4 ? `... showing last ${shown.length} of ${output.length} output lines` : '';
    note.hidden = !note.textContent;
    if (!shown.length) { out.replaceChildren(el('div', 'line', '(no output)')); return; }
    out.replaceChildren(...shown.map((l) => {
      const line = el('div', 'line', l.text);
      if (/^\s*(error:|Error:)/.test(l.text) || (failed && l.section === 'stderr')) line.dataset.err = '1';
      return line;
    }));
  };
  head.addEventListener('click', () => { full = !full; paint(); });
  paint();
  return box;
}

// ---- Specialists ----

function parseDelegate(summary) {
  const text = str(summary).trim();
  const m = /^delegate\s*(?:→|->)\s*([^:]*?)\s*(?::\s*([\s\S]*))?$/i.exec(text);
  if (m && m[1]) return { name: m[1], task: (m[2] || '').trim() };
  const before = text.split(/[:→]/)[0].replace(/^delegate\b/i, '').trim();
  return { name: before || 'specialist', task: '' };
}

function findAgent(name) {
  const n = str(name).toLowerCase();
  if (!n) return null;
  return state.roster.find((a) => isObject(a) && (str(a.id).toLowerCase() === n || str(a.displayName).toLowerCase() === n))
    || FALLBACK_ROSTER.find((a) => a.displayName.toLowerCase() === n || a.class.toLowerCase() === n) || null;
}

// A disc in the agent's colour with its initial; its portrait replaces the
// letter once loaded.
function face(agent, label, size = 22) {
  const disc = el('span', 'face');
  disc.dataset.faceName = str(label);
  paintFace(disc, agent, label, size);
  return disc;
}
function paintFace(disc, agent, label, size) {
  const a = isObject(agent) ? agent : {};
  disc.style.width = disc.style.height = size + 'px';
  disc.style.background = safeColor(a.color) || '#6aff99';
  disc.dataset.size = String(size);
  const letter = (str(a.displayName) || str(a.class) || str(label) || '?').charAt(0).toUpperCase();
  disc.replaceChildren(el('span', 'letter', letter));
  disc.title = str(label) + (str(a.class) ? ' · ' + a.class : '');
  const portrait = safePortrait(a.idleAvatarUrl) || safePortrait(a.avatarUrl);
  if (portrait) {
    const img = el('img');
    img.alt = '';
    img.addEventListener('load', () => { if (img.parentNode !== disc) disc.replaceChildren(img); });
    img.src = portrait;
  }
}

function noteDelegateStart(id, summary) {
  if (!id) return;
  const who = parseDelegate(summary);
  focus.live.set(id, { name: who.name, agent: findAgent(who.name), task: who.task });
  if (focusMode()) setFocusActivity(waitLabel());
}
function forgetSpecialist(id) {
  const live = focus.live.get(id) || null;
  if (id) focus.live.delete(id);
  return live;
}
function updateSpecialistTask(id, label) {
  const live = focus.live.get(id);
  if (live && label) live.task = toolPreview('', label);
}
function noteDispatch(card, running, specialist) {
  const key = 'dispatch:' + card.id;
  if (running && view.running) {
    focus.live.set(key, { name: specialist, agent: findAgent(specialist), task: str(card.title) || str(card.activity) });
  } else focus.live.delete(key);
  if (focusMode() && focus.live.size) setFocusActivity(waitLabel());
  else paintActivity();
}
function forgetSpecialists() { focus.live.clear(); paintActivity(); }

function waitLabel() {
  const live = [...focus.live.values()];
  return live.length === 1 && live[0].name ? `Waiting on ${live[0].name}…` : 'Waiting on specialists…';
}

// A finished delegation: the specialist's face opens its report.
function reportEntry(who, result, ok) {
  const name = who && who.name ? who.name : 'Specialist';
  screens.closeOpenEntries(true);
  const node = railNode(ok ? 'ok' : 'err', 'report', '');
  const body = node.querySelector('.body');
  const disc = face(findAgent(name), name, 22);
  disc.tabIndex = 0;
  disc.setAttribute('role', 'button');
  const toggle = (e) => {
    e.stopPropagation();
    const open = node.querySelector('.report-bubble');
    document.querySelectorAll('.report-bubble').forEach((b) => b.remove());
    if (open) return;
    const bubble = el('div', 'report-bubble');
    const x = el('button', 'close', '×');
    x.type = 'button';
    x.addEventListener('click', (ev) => { ev.stopPropagation(); bubble.remove(); });
    const text = str(result).trim() || (who && who.task) || '';
    const content = el('div', 'md');
    if (text) content.innerHTML = mdLite(text); else content.textContent = 'No report body.';
    bubble.append(el('div', 'kicker', name.toUpperCase() + ' · REPORT'), x, content);
    bubble.addEventListener('click', (ev) => ev.stopPropagation());
    body.append(bubble);
  };
  disc.addEventListener('click', toggle);
  disc.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); toggle(e); } });
  body.append(disc, ' ', el('span', 'what', name + ' finished a report'));
  append(node);
}
document.addEventListener('click', () => document.querySelectorAll('.report-bubble').forEach((b) => b.remove()));

// A new roster draws every face again with its agent.
function rebindFaces() {
  for (const live of focus.live.values()) live.agent = findAgent(live.name);
  document.querySelectorAll('.face[data-face-name]').forEach((disc) => {
    paintFace(disc, findAgent(disc.dataset.faceName), disc.dataset.faceName, Number(disc.dataset.size) || 22);
  });
}
