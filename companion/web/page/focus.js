
// ---- Focus mode: action groups under one activity line ----

const FOCUS_FAMILIES = [
  { key: 'files', names: ['Read', 'ReadSymbol', 'Grep', 'Glob', 'CodeSearch', 'RepoMap', 'Definition', 'References', 'Callees',
    'Callers'], running: 'Reviewing project files…', done: 'Reviewed project files' },
  { key: 'context', names: ['VessarinPrepare', 'HalvicorPrepare', 'MemoryRecall', 'MemoryList', 'ProjectEvents', 'SkillsList',
    'BrainSearch'], running: 'Reviewing project context…', done: 'Reviewed project context' },
  { key: 'files', names: EDIT_TOOLS, running: 'Updating project files…', done: 'Updated project files' },
  { key: 'verify', names: ['Bash', 'Verify'], running: 'Running checks…', done: 'Ran checks' },
  { key: 'plan', names: ['CampaignPlan', 'CampaignDraft'], running: 'Planning the work…', done: 'Planned the work' },
  { key: 'plan', test: (n) => n.startsWith('Mission') || n.startsWith('Campaign'), running: 'Updating the work plan…',
    done: 'Updated the work plan' },
  { key: 'delegate', names: ['Delegate'], running: 'Waiting on specialists…', done: 'Consulted a specialist' },
];
const TASK_FAMILY = { key: 'task', running: 'Working on the task…', done: 'Completed an action' };
const FAMILY_ALONE = { files: 'Read and updated files', context: 'Reviewed project context', verify: 'Ran verification checks',
  plan: 'Updated the work plan', delegate: 'Consulted a specialist', task: 'Worked on the task' };
const FAMILY_PHRASE = { files: 'read files', context: 'reviewed context', verify: 'ran commands', plan: 'updated the plan',
  delegate: 'consulted a specialist', task: 'worked on the task' };
const ENDED_EARLY = 'The run ended before this action reported a result.';

function focusFamily(name) {
  return FOCUS_FAMILIES.find((f) => (f.names ? f.names.includes(name) : f.test(name))) || TASK_FAMILY;
}

// Groups and consultations carry the generation they were made under; a
// discard moves it on, so late events of a dropped run find nothing.
const focus = { gen: 0, group: null, open: new Set(), items: new Map(), consults: new Map(), live: new Map(), activity: '',
  awaitingResync: false, activityNode: null };

const reducedMotion = () => !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);

function setFocusActivity(label) {
  focus.activity = str(label);
  focus.awaitingResync = false;
  paintActivity();
}
function clearFocusActivity(waitForResync = false) {
  focus.activity = '';
  focus.awaitingResync = !!waitForResync;
  paintActivity();
}

// The one line that says what the agent does now; it stays last, and a
// streaming paragraph takes its place.
function paintActivity() {
  // Between runs, any background job on the desk keeps the line.
  const jobs = typeof bgJobsRunning === 'function' ? bgJobsRunning() : 0;
  const live = view.running && view.runOpen;
  const show = focusMode() && (live || jobs > 0) && !focus.awaitingResync && !tx.para;
  let node = focus.activityNode;
  if (!show) {
    if (node) {
      if (typeof stopDecode === 'function') stopDecode(node.querySelector('.label'));
      node.remove();
    }
    focus.activityNode = null;
    paintHint();
    return;
  }
  if (!node || !node.isConnected) {
    node = railNode('pending', 'activity', '');
    node.dataset.live = '1';
    node.dataset.tail = '1';
    node.setAttribute('role', 'status');
    // The visible label is revealed glyph by glyph; a screen reader gets
    // the whole text once, from a hidden twin, not every step of it.
    const shown = el('span', 'label');
    shown.setAttribute('aria-hidden', 'true');
    node.querySelector('.body').append(el('span', 'faces'), shown, el('span', 'label-text'));
    focus.activityNode = node;
  }
  $('transcript').append(node);
  const whole = focus.activity || (!live ? 'Background task · ' + (bgJobLabel() || 'working') : 'Working…');
  const label = whole.length > 88 ? whole.slice(0, 87) + '…' : whole;
  if (node.dataset.text !== label) {
    node.dataset.text = label;
    node.querySelector('.label-text').textContent = label;
    const shown = node.querySelector('.label');
    if (typeof decodeText === 'function') decodeText(shown, label);
    else shown.textContent = label;
  }
  // Each specialist on air once, whatever the case of its name.
  const seen = new Set();
  const onAir = [...focus.live.values()].filter((s) => !seen.has(s.name.toLowerCase()) && seen.add(s.name.toLowerCase()));
  const faces = onAir.map((s) => face(s.agent, s.name, 18));
  node.querySelector('.faces').replaceChildren(...faces);
  paintHint();
  if (view.following) scrollDown();
}

function newFocusGroup(sealed = false) {
  const group = { gen: focus.gen, items: [], sealed, closed: false, node: null, target: 0, shown: 0, anim: 0, open: false };
  focus.open.add(group);
  if (!sealed) focus.group = group;
  return group;
}

function focusToolStart(id, name, summary) {
  if (name === 'LoadTools') { setFocusActivity('Continuing the task…'); return; }
  if (name === 'Delegate') {
    if (id) focus.consults.set(id, { gen: focus.gen, summary });
    setFocusActivity(waitLabel());
    return;
  }
  const family = focusFamily(name);
  if (!id) { setFocusActivity(family.running); return; }
  let group = focus.group;
  if (!group || group.sealed || group.closed || group.gen !== focus.gen) group = newFocusGroup();
  const item = { id, name, family: family.key, text: family.done, detail: toolPreview(name, summary), summary, done: false, ok: true };
  group.items.push(item);
  focus.items.set(id, { group, item });
  setFocusActivity(family.running);
}

function focusToolDone(id, ok, result, live) {
  setPhase(ok ? 'tool done' : 'tool error', ok ? 'tool completed' : 'tool failed');
  const consult = id ? focus.consults.get(id) : null;
  if (consult && consult.gen === focus.gen) {
    focus.consults.delete(id);
    const who = live || parseDelegate(consult.summary);
    reportEntry(who, result, ok);
    if (focus.live.size) setFocusActivity(waitLabel());
    else setFocusActivity('Continuing the task…');
    return;
  }
  const found = id ? focus.items.get(id) : null;
  if (!found || found.group.gen !== focus.gen) {
    if (!ok) card('err', '!', 'tool failed', 'tool', result);
    return;
  }
  focus.items.delete(id);
  const { group, item } = found;
  item.done = true;
  item.ok = ok;
  if (!item.detail) item.detail = result.trim() || item.summary;
  if (focus.live.size) {
    setFocusActivity(waitLabel());
    setPhase('working', 'waiting on specialists');
  } else if (ok) {
    setFocusActivity('Continuing the task…');
    setPhase('working', 'continuing the task');
  } else {
    setFocusActivity('Checking a result before continuing…');
    setPhase('tool error', 'action needs attention');
  }
  if (group.sealed && group.items.every((i) => i.done)) closeFocusCard(group);
  else paintFocusGroup(group);
}

function focusSubProgress(id, label) {
  if (!label) return;
  if (focus.consults.has(id)) setFocusActivity(waitLabel());
  else setFocusActivity(label);
}

function focusHeadline(items) {
  if (items.some((i) => i.done && !i.ok)) return 'An action needs attention';
  const families = [];
  for (const i of items) if (!families.includes(i.family)) families.push(i.family);
  if (families.length === 1) return FAMILY_ALONE[families[0]];
  const phrases = families.slice(0, 3).map((f) => FAMILY_PHRASE[f]);
  const text = phrases.slice(0, -1).join(', ') + ' and ' + phrases[phrases.length - 1];
  return text.charAt(0).toUpperCase() + text.slice(1);
}

// The group card: a head that folds its rows, and a count that counts up.
function paintFocusGroup(group) {
  const done = group.items.filter((i) => i.done);
  if (!done.length) return;
  if (!group.node) {
    const node = railNode('ok', 'actions', '');
    const body = node.querySelector('.body');
    const head = el('button', 'actions-head');
    head.type = 'button';
    head.append(el('span', 'mark'), el('span', 'headline'), ' ', el('span', 'count'), el('span', 'bump'), el('span', 'caret', '>'));
    const rows = el('div', 'rows');
    rows.hidden = true;
    head.addEventListener('click', () => {
      group.open = !group.open;
      rows.hidden = !group.open;
      head.querySelector('.caret').textContent = group.open ? 'v' : '>';
    });
    body.append(head, rows);
    group.node = node;
    if (!group.closed) {
      node.dataset.live = '1';
      node.dataset.tail = '1';
      const t = $('transcript');
      const before = focus.activityNode && focus.activityNode.isConnected ? focus.activityNode : null;
      if (before) t.insertBefore(node, before); else t.append(node);
      afterAppend(false);
    } else {
      append(node, false);
    }
  }
  const attention = group.items.some((i) => i.done && !i.ok);
  group.node.dataset.dot = attention ? 'err' : 'ok';
  group.node.querySelector('.mark').textContent = attention ? '!' : '+';
  group.node.querySelector('.headline').textContent = focusHeadline(done);
  group.node.querySelector('.rows').replaceChildren(...done.map((i) => el('div', 'row' + (i.ok ? '' : ' err'),
    (i.ok ? '+ ' : '! ') + i.text + (i.detail ? ' · ' + short(i.detail, 110) : ''))));
  const count = done.length;
  if (count > group.target) {
    const delta = count - group.target;
    const from = group.target;
    group.target = count;
    if (delta === 1 || from === 0 || reducedMotion()) setCount(group, count);
    else countUp(group, from, count, Math.min(520, 180 + 90 * delta));
    if (from > 0) bump(group, delta);
  } else {
    setCount(group, group.shown);
  }
}

function setCount(group, n) {
  group.shown = n;
  const attention = group.items.some((i) => i.done && !i.ok);
  const tail = attention ? ' · needs attention' : group.closed ? ' · complete' : '';
  group.node.querySelector('.count').textContent = plural(n, 'action') + tail;
}

function countUp(group, from, to, ms) {
  const run = ++group.anim;
  const start = Date.now();
  const step = () => {
    if (run !== group.anim || !group.node) return;
    const t = Math.min(1, (Date.now() - start) / ms);
    if (t >= 1) { setCount(group, to); return; }
    setCount(group, Math.floor(from + (to - from) * (1 - (1 - t) ** 3)));
    requestAnimationFrame(step);
  };
  setTimeout(() => { if (run === group.anim && group.node) setCount(group, to); }, ms);
  setCount(group, from);
  requestAnimationFrame(step);
}

function bump(group, delta) {
  const chip = group.node.querySelector('.bump');
  chip.textContent = '+' + delta;
  group.node.dataset.bump = '1';
  clearTimeout(group.bumpTimer);
  group.bumpTimer = setTimeout(() => {
    if (!group.node) return;
    chip.textContent = '';
    group.node.dataset.bump = '0';
  }, 800);
}

function closeFocusCard(group) {
  group.closed = true;
  focus.open.delete(group);
  if (focus.group === group) focus.group = null;
  if (!group.items.some((i) => i.done)) { if (group.node) group.node.remove(); return; }
  paintFocusGroup(group);
  group.anim += 1;
  setCount(group, group.target);
  delete group.node.dataset.live;
  delete group.node.dataset.tail;
  // A closed card stays where the run left it, before what follows.
  const t = $('transcript');
  const before = t.querySelector(':scope > [data-tail]');
  if (before && before !== group.node) t.insertBefore(group.node, before);
}

// Done before every line, bubble, question, image and paragraph: finished
// actions become a closed card and pending ones wait in a sealed group. At
// the end of a run pending actions count as failed.
function finalizeFocusGroup(force) {
  const groups = force ? [...focus.open] : focus.group ? [focus.group] : [];
  for (const group of groups) {
    if (group.gen !== focus.gen) continue;
    const pending = group.items.filter((i) => !i.done);
    if (force) {
      for (const item of pending) { item.done = true; item.ok = false; item.detail = ENDED_EARLY; focus.items.delete(item.id); }
      closeFocusCard(group);
      continue;
    }
    if (!pending.length) { closeFocusCard(group); continue; }
    if (pending.length === group.items.length) { group.sealed = true; if (focus.group === group) focus.group = null; continue; }
    group.items = group.items.filter((i) => i.done);
    closeFocusCard(group);
    const sealed = newFocusGroup(true);
    sealed.items = pending;
    for (const item of pending) focus.items.set(item.id, { group: sealed, item });
  }
}

function discardFocusGroup() {
  for (const group of focus.open) if (group.node && group.node.dataset.live) group.node.remove();
  focus.open.clear();
  focus.group = null;
  focus.items.clear();
  focus.consults.clear();
  focus.gen += 1;
}

// A replay's finished calls: in focus mode one closed card; delegations
// become report entries in both modes.
screens.replayActions = (actions) => {
  const items = [];
  for (const action of actions) {
    const name = str(action.name);
    const ok = action.ok !== false;
    const result = resultText(action.result);
    if (name === 'Delegate') { reportEntry(parseDelegate(action.summary), result, ok); continue; }
    if (name === 'LoadTools' || !focusMode()) continue;
    const family = focusFamily(name);
    items.push({ id: '', name, family: family.key, text: family.done, ok, done: true,
      detail: toolPreview(name, action.summary) || result.trim() || str(action.summary) });
  }
  if (!items.length) return;
  const group = newFocusGroup(true);
  group.items = items;
  group.closed = true;
  focus.open.delete(group);
  screens.closeOpenEntries(true);
  paintFocusGroup(group);
};

// Switching focus mode shows or hides the activity line at once.
function applyFocusMode(on) {
  setFocusMode(on);
  paintActivity();
}
