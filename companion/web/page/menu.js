
// ---- The menu, the project picker, the mission dock and the desk's sheets ----

const CARD_FOLD_MS = 4000;
const PICKER_RETAP_MS = 450;
const RECENT_LIMIT = 12;
const DEFERRALS_SHOWN = 6;
const MIND_MEMORIES = 24;

Object.assign(state, {
  board: [],
  traffic: null,
  attention: [],
  attentionReceived: false,
  missionEvent: null,
  missionTodos: [],
  projectSwitchPending: '',
  bgJobs: [],
  sourceControl: null,
  mcpHub: null,
  progress: null,
});

const mn = {
  card: { signature: '', manual: false, open: true, collapseAt: 0, timer: 0 },
  dock: { campaign: '', collapsed: false },
  moreOpen: false,
  pickerOpenedAt: 0,
  pickerNote: '',
  panels: new Map(),
  peek: null,
  boardOpen: new Set(),
  drawerKind: '',
  sidePaint: null,
};

// ---- Sending ----

function sendBoardAction(type, id, label) {
  if (!id) return false;
  if (!send({ type, data: { id } })) {
    meta('err', label + ' not sent · phone is offline');
    setPhase('offline', label + ' not sent');
    return false;
  }
  meta('', label + ' · desk notified');
  setPhase('board', label.toLowerCase());
  return true;
}

function sendCampaignAction(type, id, label) {
  if (!send({ type, data: { id } })) {
    meta('err', label + ' not sent · phone is offline');
    setPhase('offline', label + ' not sent');
    return false;
  }
  meta('', label + ' · desk notified');
  setPhase('campaign', label.toLowerCase());
  return true;
}

function button(label, act, cls = '') {
  const b = el('button', cls, label);
  b.type = 'button';
  if (act) b.addEventListener('click', (e) => { e.stopPropagation(); act(e); });
  return b;
}

// ---- Panels: sheets over the main view ----

// A sheet of its own kind: opening it again rebuilds it; `paint` fills its
// body now and on every redraw while it is open.
function openPanel(name, title, paint) {
  closePanel(name);
  closeDrawer();
  const back = el('div', 'sheet-back');
  back.dataset.panel = name;
  const sheet = el('div', 'sheet panel');
  sheet.setAttribute('role', 'dialog');
  sheet.setAttribute('aria-label', title);
  const head = el('div', 'panel-head');
  head.append(el('h2', '', title), button('×', () => closePanel(name), 'close'));
  const body = el('div', 'panel-body');
  sheet.append(head, body);
  back.append(sheet);
  back.addEventListener('click', (e) => { if (e.target === back) closePanel(name); });
  sheet.addEventListener('click', (e) => e.stopPropagation());
  document.body.append(back);
  const panel = { back, body, paint };
  mn.panels.set(name, panel);
  paint(body);
  return panel;
}
function closePanel(name) {
  const panel = mn.panels.get(name);
  if (!panel) return;
  panel.back.remove();
  mn.panels.delete(name);
}
const panelOpen = (name) => mn.panels.has(name);
function repaintPanel(name) {
  const panel = mn.panels.get(name);
  if (!panel) return;
  panel.body.replaceChildren();
  panel.paint(panel.body);
}

function openSheet(which) {
  const sheets = { board: openBoard, progress: renderProgress, traffic: renderTraffic };
  if (sheets[which]) sheets[which]();
}

// ---- Peeks: bubbles anchored under their button ----

function placePeek() {
  const peek = mn.peek;
  if (!peek || !peek.node.isConnected) return;
  const box = peek.anchor.getBoundingClientRect();
  const node = peek.node;
  const width = node.offsetWidth;
  const height = node.offsetHeight;
  const centre = box.left + box.width / 2;
  const left = Math.max(6, Math.min(centre - width / 2, window.innerWidth - width - 6));
  const top = Math.max(8, Math.min(box.bottom + 10, window.innerHeight - height - 12));
  node.style.left = left + 'px';
  node.style.top = top + 'px';
  node.style.setProperty('--tail-x', Math.max(12, Math.min(centre - left, width - 12)) + 'px');
}

function openPeek(name, anchor, fill) {
  closePeek();
  closeDrawer();
  $('deck-operator-bubble').hidden = true;
  $('deck-agent-bubble').hidden = true;
  document.querySelectorAll('.report-bubble').forEach((b) => b.remove());
  const node = el('div', 'peek');
  node.dataset.peek = name;
  node.setAttribute('role', 'dialog');
  node.addEventListener('click', (e) => e.stopPropagation());
  document.body.append(node);
  mn.peek = { name, anchor, node, fill };
  fill(node);
  placePeek();
  return node;
}
function closePeek(name) {
  if (!mn.peek || (name && mn.peek.name !== name)) return;
  mn.peek.node.remove();
  mn.peek = null;
}
const peekOpen = (name) => !!mn.peek && mn.peek.name === name;
function refillPeek(name) {
  if (!peekOpen(name)) return;
  mn.peek.node.replaceChildren();
  mn.peek.fill(mn.peek.node);
  placePeek();
}

document.addEventListener('click', (e) => {
  if (mn.peek && !mn.peek.node.contains(e.target) && !mn.peek.anchor.contains(e.target)) closePeek();
});
document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape' && mn.peek) closePeek();
});
window.addEventListener('resize', placePeek);
if (window.visualViewport) window.visualViewport.addEventListener('resize', placePeek);

// ---- The menu ----

function openDrawer() {
  closePeek();
  mn.drawerKind = 'menu';
  const drawer = $('drawer');
  drawer.dataset.kind = 'menu';
  drawer.hidden = false;
  $('drawer-back').hidden = false;
  $('menu-btn').setAttribute('aria-expanded', 'true');
  buildDrawer();
}
function closeDrawer() {
  const drawer = $('drawer');
  mn.drawerKind = '';
  if (!drawer || drawer.hidden) return;
  drawer.hidden = true;
  $('drawer-back').hidden = true;
  $('menu-btn').setAttribute('aria-expanded', 'false');
}
// The menu's drawer; source control and tasks take the same place.
const drawerOpen = () => !$('drawer').hidden && mn.drawerKind === 'menu';

function changedFiles(scm) {
  if (!isObject(scm)) return 0;
  return ['staged', 'unstaged', 'untracked', 'conflicted'].reduce((n, k) => n + (Array.isArray(scm[k]) ? scm[k].length : 0), 0);
}

// Each "Go" entry's badge: its text and whether it warns or is urgent.
function menuBadges() {
  const campaigns = campaignGroups(state.board);
  const scm = state.sourceControl;
  const hub = state.mcpHub;
  const servers = isObject(hub) && Array.isArray(hub.servers) ? hub.servers.filter(isObject) : [];
  const queue = state.queue || { paused: false, running: [], drafts: [] };
  const queued = queue.running.length + queue.drafts.length;
  const runningJobs = state.bgJobs.filter((j) => j.running === true).length;
  return {
    inbox: { text: String(attentionItems().length), style: 'urgent' },
    campaigns: campaigns.length ? { text: String(campaigns.length),
      style: campaigns.some((c) => c.kind === 'running' || c.kind === 'blocked') ? 'warn' : '' } : null,
    sourceControl: changedFiles(scm) ? { text: String(changedFiles(scm)),
      style: (Number(scm.ahead) || 0) > 0 || (Number(scm.behind) || 0) > 0 ? 'warn' : '' } : null,
    capabilities: servers.length ? { text: String(servers.length),
      style: servers.some((s) => Array.isArray(s.missing) && s.missing.length) ? 'warn' : '' } : null,
    queue: queued ? { text: String(queued), style: queue.paused ? 'warn' : '' }
      : queue.paused ? { text: 'hold', style: 'warn' } : null,
    tasks: runningJobs ? { text: String(runningJobs), style: '' } : null,
  };
}

function drawerSection(title) {
  const section = el('div', 'drawer-section');
  section.append(el('div', 'kicker', title));
  return section;
}
function drawerEntry(icon, label, badge, act) {
  const b = button('', () => act());
  b.className = 'drawer-entry';
  b.append(el('span', 'icon', icon), el('span', 'label', label));
  if (badge) {
    const tag = el('span', 'badge', badge.text);
    if (badge.style) tag.dataset.style = badge.style;
    b.append(tag);
  }
  return b;
}
function choiceRow(label, choices, current, pick) {
  const row = el('div', 'choice-row');
  row.append(el('span', 'label', label));
  for (const [text, value] of choices) {
    const b = button(text, () => { pick(value); buildDrawer(); }, 'choice');
    b.setAttribute('aria-pressed', value === current ? 'true' : 'false');
    row.append(b);
  }
  return row;
}

function buildDrawer() {
  const drawer = $('drawer');
  if (!drawerOpen()) return;
  drawer.replaceChildren();
  const head = el('div', 'drawer-head');
  const bell = button(pushEnabled() ? '🔔' : '🔕', async () => {
    await toggleNotifications();
    buildDrawer();
    if (panelOpen('away')) repaintPanel('away');
  }, 'bell');
  bell.setAttribute('aria-pressed', pushEnabled() ? 'true' : 'false');
  bell.setAttribute('aria-label', pushEnabled() ? 'Notifications on' : 'Enable notifications');
  head.append(el('b', 'product', 'Vessarin'), bell, button('×', closeDrawer, 'close'));

  const who = el('div', 'drawer-identity');
  who.append(el('div', 'project', state.project || 'Vessarin'));
  const pills = el('div', 'pills');
  pills.append(el('span', 'pill', view.running ? 'working' : state.phase || 'idle'), el('span', 'pill', state.agent || 'Lead'));
  const settings = [state.model || 'model'];
  if (state.effortSupported) settings.push(state.effortLabel);
  settings.push(state.mode || 'Plan', state.transport);
  who.append(pills, el('div', 'dim', settings.filter(Boolean).join(' · ')));

  const go = drawerSection('Go');
  const badges = menuBadges();
  if (attentionItems().length) go.append(drawerEntry('!', 'Inbox', badges.inbox, openAttentionInbox));
  go.append(drawerEntry('◆', 'Campaigns', badges.campaigns, openCampaignBriefing));
  go.append(drawerEntry('◆', 'Mission board', null, openBoard));
  // The panels the page carries; those it does not are not offered.
  const panels = [['⎇', 'Source control', badges.sourceControl, screens.openSourceControl],
    ['⬡', 'Capabilities', badges.capabilities, screens.openMcpHub], ['◷', 'Queue manager', badges.queue, screens.openQueueManager],
    ['◌', 'Tasks', badges.tasks, screens.openTasks]];
  for (const [icon, label, badge, open] of panels) if (typeof open === 'function') go.append(drawerEntry(icon, label, badge, open));
  go.append(drawerEntry('⇶', 'Agent traffic', null, renderTraffic), drawerEntry('★', 'Progress', null, renderProgress));

  drawer.append(head, who, go);

  if (state.sessions.length > 1) {
    const chats = drawerSection('Chats');
    for (const s of state.sessions) {
      const active = s.active === true;
      const [icon, color, badge] = active ? ['▸', '', null] : s.needs_you === true ? ['!', '#5ad1e6', { text: 'ask', style: '' }]
        : s.running === true ? ['●', '#d8a200', null] : ['○', '', null];
      const entry = drawerEntry(icon, short(str(s.label) || 'chat', 22), badge, () => {
        if (!active && typeof s.seq === 'number') send({ type: 'SwitchSession', data: { seq: s.seq } });
        closeDrawer();
      });
      if (color) entry.querySelector('.icon').style.color = color;
      if (active) entry.dataset.active = '1';
      chats.append(entry);
    }
    drawer.append(chats);
  }

  const display = drawerSection('Display');
  display.append(drawerEntry('◉', 'Focus mode: ' + (focusMode() ? 'on' : 'off'), null, () => {
    setFocusMode(!focusMode());
    renderMissionCard();
    buildDrawer();
  }));
  display.append(choiceRow('Enter key', [['Sends', true], ['New line', false]], enterSends(), setEnterSends));
  drawer.append(display);

  const more = el('details', 'drawer-section more');
  more.open = mn.moreOpen;
  more.addEventListener('toggle', () => { mn.moreOpen = more.open; });
  more.append(el('summary', 'kicker', 'More'));
  more.append(choiceRow('When busy, Send', [['Queue', 'queue'], ['Steer', 'steer']], busySendPref(), setBusySendPref));
  more.append(drawerEntry('◌', 'Notification rules', null, openAwayMode));
  more.append(drawerEntry('⟳', 'Reconnect', null, () => { closeDrawer(); reconnectNow(); }));
  more.append(drawerEntry('⤓', 'Jump to latest', null, () => { closeDrawer(); jumpToLatest(); }));
  more.append(drawerEntry('⌫', 'Clear transcript', null, () => { closeDrawer(); clearTranscript(); }));
  drawer.append(more);
}

// ---- Header title and the project picker ----

function projectLabel(p) { return str(p.name) || str(p.root) || 'project'; }

function updateProjectSwitcher() {
  const title = $('title');
  const can = state.projects.length >= 2;
  // A button only while it can switch; otherwise plain text, whose tap is
  // one outside any peek.
  if (can) { title.setAttribute('role', 'button'); title.tabIndex = 0; } else { title.removeAttribute('role'); title.removeAttribute('tabindex'); }
  title.dataset.switch = can ? '1' : '0';
  title.setAttribute('aria-label', (can ? 'Switch project: ' : 'Current project: ') + (state.project || 'Vessarin'));
  if (!can) closePeek('projects');
}

function projectRecents() {
  let recents = [];
  try { recents = JSON.parse(prefGet('vessarin_project_recents_v1', '[]')); } catch { recents = []; }
  return Array.isArray(recents) ? recents.filter((r) => typeof r === 'string').slice(0, RECENT_LIMIT) : [];
}
function rememberProject(root) { rememberRecent(root); }

function openProjectPicker() {
  if (state.projects.length < 2) return;
  mn.pickerOpenedAt = performance.now();
  mn.pickerNote = '';
  mn.pickerQuery = '';
  openPeek('projects', $('title'), fillProjectPicker);
  const field = mn.peek.node.querySelector('input');
  if (field) field.focus();
}
function closeProjectPicker() { closePeek('projects'); }

function pickerChip(p, current) {
  const b = button(projectLabel(p) + (current ? ' · current' : ''), () => {
    if (current) { closeProjectPicker(); return; }
    if (!send({ type: 'SetProject', data: { root: str(p.root) } })) {
      mn.pickerNote = 'Project switch was not sent — reconnecting.';
      refillPeek('projects');
      return;
    }
    state.projectSwitchPending = str(p.root);
    refillPeek('projects');
  }, 'chip');
  b.disabled = !!state.projectSwitchPending;
  b.dataset.root = str(p.root);
  return b;
}

function fillProjectPicker(node) {
  node.append(el('div', 'speech-head', 'SWITCH PROJECT'));
  const field = el('input');
  field.type = 'search';
  field.placeholder = 'Find a project';
  field.value = mn.pickerQuery || '';
  field.addEventListener('input', () => {
    mn.pickerQuery = field.value;
    const list = node.querySelector('.picker-list');
    list.replaceWith(pickerList());
  });
  node.append(field, pickerList());
  if (mn.pickerNote) node.append(el('div', 'err', mn.pickerNote));
  if (state.projectSwitchPending) {
    const target = state.projects.find((p) => p.root === state.projectSwitchPending);
    node.append(el('div', 'dim', 'Switching to ' + (target ? projectLabel(target) : state.projectSwitchPending) + '…'));
  }
}

function pickerList() {
  const list = el('div', 'picker-list');
  const q = (mn.pickerQuery || '').trim().toLowerCase();
  const match = (p) => !q || projectLabel(p).toLowerCase().includes(q) || lower(p.root).includes(q);
  const recents = projectRecents();
  const rank = (p) => { const i = recents.indexOf(str(p.root)); return i < 0 ? Infinity : i; };
  const byLabel = (a, b) => projectLabel(a).localeCompare(projectLabel(b));
  const byRecent = (a, b) => rank(a) - rank(b) || byLabel(a, b);
  const shown = state.projects.filter(match);
  const current = shown.filter((p) => p.active === true);
  const others = shown.filter((p) => p.active !== true);
  const working = others.filter((p) => p.running === true).sort(byRecent);
  const recent = others.filter((p) => p.running !== true && recents.includes(str(p.root))).sort(byRecent);
  const rest = others.filter((p) => p.running !== true && !recents.includes(str(p.root))).sort(byLabel);
  const sections = [['Current project', current, true], ['Working now', working], ['Recent', recent], ['All projects', rest]];
  for (const [title, items, isCurrent] of sections) {
    if (!items.length) continue;
    const section = el('div', 'picker-section');
    section.append(el('div', 'kicker', title), ...items.map((p) => pickerChip(p, !!isCurrent)));
    list.append(section);
  }
  if (!shown.length) list.append(el('div', 'dim', 'No projects match that name.'));
  return list;
}

// ---- The mission card and the campaign dock ----

function missionSignature() {
  const m = state.missionEvent;
  const parts = [m ? [m.id, m.status, m.title].join('\u0001') : ''];
  for (const t of state.missionTodos) parts.push(str(t.status) + '\u0001' + str(t.text));
  return parts.join('\u0002');
}

function clearMissionCard() {
  state.missionEvent = null;
  state.missionTodos = [];
  clearTimeout(mn.card.timer);
  mn.card = { signature: '', manual: false, open: true, collapseAt: 0, timer: 0 };
  mn.dock = { campaign: '', collapsed: false };
  $('dock').replaceChildren();
  $('dock').hidden = true;
}

// A changed card opens and folds again after CARD_FOLD_MS, unless the
// operator takes it over.
function noteCardChange() {
  const signature = missionSignature();
  if (signature === mn.card.signature) return;
  mn.card.signature = signature;
  mn.card.manual = false;
  mn.card.open = true;
  mn.card.collapseAt = Date.now() + CARD_FOLD_MS;
  armCardFold();
}
function armCardFold() {
  clearTimeout(mn.card.timer);
  const wait = Math.max(0, mn.card.collapseAt - Date.now()) + 10;
  mn.card.timer = setTimeout(() => {
    if (mn.card.manual || !mn.card.collapseAt) return;
    if (mn.card.collapseAt - Date.now() > 20) { armCardFold(); return; }
    mn.card.open = false;
    mn.card.collapseAt = 0;
    renderMissionCard();
  }, wait);
}

function currentTodo(todos) {
  return todos.find((t) => /in-progress|in_progress|in progress|inprogress|active|doing/.test(lower(t.status)))
    || todos.find((t) => !statusDone(t.status));
}

function campaignContext() {
  const board = state.board;
  const current = state.missionEvent && state.missionEvent.id ? state.missionEvent : null;
  const anchor = (current && (board.find((m) => m.id === current.id) || boardEntry(current))) || board.find((m) => statusLive(m.status));
  if (!anchor) return null;
  const missions = topoSort(anchor.campaign ? board.filter((m) => m.campaign === anchor.campaign) : [anchor]);
  if (!missions.length) missions.push(anchor);
  const active = (current && missions.find((m) => m.id === current.id)) || missions.find((m) => statusLive(m.status)) || anchor;
  const title = active.campaign_title || (missions.find((m) => m.campaign_title) || {}).campaign_title || anchor.campaign;
  if (!view.running && !missions.some((m) => statusLive(m.status) || statusNeedsAttention(m.status))) return null;
  return { campaign: anchor.campaign, title, missions, active };
}

function campaignMap(ctx) {
  const map = el('div', 'campaign-map');
  const done = ctx.missions.filter((m) => statusDone(m.status)).length;
  const head = el('div', 'map-head');
  head.append(el('b', '', ctx.campaign ? 'Campaign' : 'Mission'),
    el('span', '', short(ctx.title || (ctx.missions[0] && ctx.missions[0].title) || 'Active mission', 28)),
    el('span', 'count', `${done}/${ctx.missions.length}`));
  const row = el('div', 'map-row');
  ctx.missions.forEach((m, i) => {
    if (i) row.append(el('span', 'map-link'));
    const nodeKind = statusDone(m.status) ? 'done' : m === ctx.active ? 'live' : statusBlocked(m.status) ? 'blocked' : '';
    const node = el('span', 'map-node', statusDone(m.status) ? '✓' : String(i + 1));
    if (nodeKind) node.dataset.state = nodeKind;
    node.title = (m.title || m.id || 'mission') + ' · ' + (m.status || 'pending');
    row.append(node);
  });
  map.append(head, row);
  return map;
}

function missionCardNode() {
  const m = state.missionEvent && state.missionEvent.id ? state.missionEvent : null;
  const todos = state.missionTodos;
  const done = m && statusDoneCard(m.status);
  const title = (m && (m.title || m.id)) || 'Mission';
  const doneTodos = todos.filter((t) => /done|complete/.test(lower(t.status))).length;
  const box = el('div', 'mission-card');
  const head = button('', () => {
    mn.card.manual = true;
    mn.card.open = !cardUnfolded();
    mn.card.collapseAt = 0;
    clearTimeout(mn.card.timer);
    renderMissionCard();
  }, 'mission-head');
  const chip = el('span', 'chip', done ? 'DONE' : 'MISSION');
  head.append(chip, el('span', 'title', title));
  if (todos.length) head.append(el('span', 'count', `${doneTodos}/${todos.length}`));
  let line;
  if (done) line = todos.length ? `${doneTodos}/${todos.length} complete` : ((m && m.title) || 'Mission complete');
  else {
    const task = currentTodo(todos);
    line = task ? 'Current task · ' + str(task.text) : (m && m.title) || 'Mission';
  }
  head.append(el('span', 'line', line));
  box.append(head);
  const body = el('div', 'mission-body');
  body.hidden = !cardUnfolded();
  if (!todos.length && !done) body.append(el('div', 'dim', 'Laying out the plan…'));
  else {
    const list = el('ul', 'todos');
    for (const t of todos) {
      const s = lower(t.status);
      const item = el('li', '', str(t.text));
      item.dataset.state = /done|complete/.test(s) ? 'done' : /progress|active|doing/.test(s) ? 'progress' : 'pending';
      list.append(item);
    }
    body.append(list);
  }
  if (m && !done) {
    const row = el('div', 'buttons');
    row.append(button('Show on board', () => sendBoardAction('FocusMission', m.id, 'Focus')));
    const cont = button('Continue', () => sendBoardAction('ResumeMission', m.id, 'Continue'));
    cont.disabled = view.running;
    cont.title = view.running ? 'Desk is busy' : 'Continue this mission on the desk';
    row.append(cont);
    body.append(row);
  }
  box.append(body);
  box.dataset.open = body.hidden ? '0' : '1';
  return box;
}

// Focus mode draws the card folded unless the operator opened it.
function cardUnfolded() {
  if (focusMode() && !mn.card.manual) return false;
  return mn.card.open;
}

function renderMissionCard() {
  const dock = $('dock');
  const hasMission = !!(state.missionEvent && state.missionEvent.id);
  if (!hasMission && !state.missionTodos.length) { dock.replaceChildren(); dock.hidden = true; return; }
  dock.hidden = false;
  dock.replaceChildren();
  const ctx = campaignContext();
  if (ctx && ctx.campaign) {
    if (mn.dock.campaign !== ctx.campaign) mn.dock = { campaign: ctx.campaign, collapsed: false };
    const done = ctx.missions.filter((m) => statusDone(m.status)).length;
    const box = el('div', 'campaign-dock');
    const head = button('', () => { mn.dock.collapsed = !mn.dock.collapsed; renderMissionCard(); }, 'dock-head');
    head.append(el('span', 'caret', mn.dock.collapsed ? '>' : 'v'), el('b', '', 'CAMPAIGN'), el('span', 'title', ctx.title),
      el('span', 'count', `${done}/${ctx.missions.length}`));
    const attention = ctx.missions.find((m) => statusNeedsAttention(m.status));
    const focusMission = attention || ctx.active;
    const line = el('div', 'dock-line');
    line.append(el('b', '', attention ? 'Needs attention' : 'Current mission'),
      ' · ' + (focusMission.title || focusMission.id || 'Mission') + ' · ' + statusWords(focusMission.status, 'pending'));
    box.append(head, line);
    if (!mn.dock.collapsed) {
      box.append(campaignMap(ctx), button('Open full mission board', openBoard, 'dock-board'));
    }
    box.append(missionCardNode());
    dock.append(box);
  } else {
    mn.dock = { campaign: '', collapsed: false };
    dock.append(missionCardNode());
  }
}

function applyMission(data) {
  const d = isObject(data) ? data : {};
  if (!str(d.id)) { clearMissionCard(); return; }
  state.missionEvent = { id: str(d.id), title: str(d.title), status: str(d.status) };
  noteCardChange();
  renderMissionCard();
  setPhase('mission', state.missionEvent.status || 'mission');
}

function applyTodos(data) {
  state.missionTodos = (Array.isArray(data) ? data : []).filter(isObject).map((t) => ({ text: str(t.text), status: str(t.status) }));
  if (!state.missionTodos.length && !(state.missionEvent && state.missionEvent.id)) { clearMissionCard(); return; }
  noteCardChange();
  renderMissionCard();
  setPhase('planning', 'checklist updated');
}

// ---- The mission board ----

function agentName(id) {
  const agent = state.roster.find((a) => a.id === id);
  return (agent && str(agent.displayName)) || id;
}

function openBoard() { openPanel('board', 'Mission board', renderBoard); }

function renderBoard(body) {
  if (!body) { repaintPanel('board'); return; }
  if (!state.board.length) {
    body.append(el('p', 'dim', 'No missions on the board yet — plan a campaign or broadcast a mission from the desk (or just prompt below).'));
    return;
  }
  body.append(el('p', 'dim', 'Read-only map. Focus highlights on the desk; Continue resumes a mission when the desk is idle.'));
  const byId = new Map(state.board.map((m) => [m.id, m]));
  const groups = new Map();
  for (const m of topoSort(state.board)) {
    const key = m.campaign ? 'c:' + m.campaign : 'm:';
    if (!groups.has(key)) groups.set(key, { campaign: m.campaign, title: '', missions: [] });
    const g = groups.get(key);
    g.missions.push(m);
    if (m.campaign_title) g.title = m.campaign_title;
  }
  const current = state.missionEvent && state.missionEvent.id;
  const fragment = document.createDocumentFragment();
  for (const g of groups.values()) {
    const section = el('div', 'board-group');
    const name = g.campaign ? 'Campaign · ' + short(g.title || 'Campaign', 28) : 'Missions';
    const done = g.missions.filter((m) => statusDone(m.status)).length;
    const head = el('div', 'board-group-head');
    head.append(el('b', '', `${name} · ${done}/${g.missions.length} done`));
    if (g.campaign) {
      const merge = button('Merge to main ▸', () => {
        if (!send({ type: 'CampaignMerge', data: { id: g.campaign } })) {
          meta('err', 'Merge not sent · phone is offline');
          setPhase('offline', 'merge not sent');
          return;
        }
        meta('', '▸ Merge campaign · desk notified');
        setPhase('board', 'merge campaign');
      }, 'merge');
      merge.disabled = view.running;
      merge.title = view.running ? 'Desk is busy — stop or wait, then merge'
        : 'Ask the desk to merge this finished campaign to main (the desk guards readiness)';
      head.append(merge);
    }
    section.append(head);
    for (const m of g.missions) section.append(boardMission(m, byId, m.id === current));
    fragment.append(section);
  }
  body.append(fragment);
}

function boardDetails(m) {
  const details = el('div', 'board-details');
  const lines = ['status: ' + m.status, 'agent: ' + (m.agent ? agentName(m.agent) : 'unassigned')];
  if (m.deps.length) lines.push('depends on: ' + m.deps.join(', '));
  lines.push('id: ' + m.id);
  details.append(...lines.map((l) => el('div', '', l)));
  const buttons = el('div', 'buttons');
  buttons.append(button('Focus on desk', () => sendBoardAction('FocusMission', m.id, 'Focus')));
  if (!statusDone(m.status)) {
    const label = statusLive(m.status) ? 'Continue' : 'Resume';
    const resume = button(label, () => sendBoardAction('ResumeMission', m.id, label));
    resume.disabled = view.running;
    resume.title = view.running ? 'Desk is busy — stop or wait, then continue' : 'Resume this mission on the desk';
    buttons.append(resume);
  }
  details.append(buttons);
  return details;
}

function boardMission(m, byId, current) {
  const row = el('div', 'board-mission');
  if (current) row.dataset.current = '1';
  const dot = el('span', 'dot');
  dot.style.background = statusDot(m.status).color;
  const line = el('div', 'board-line');
  line.append(dot, el('span', 'title', m.title || m.id), el('span', 'status', m.status));
  const parts = [];
  if (m.agent) parts.push('◈ ' + agentName(m.agent));
  if (m.deps.length) parts.push('after: ' + m.deps.map((d) => short((byId.get(d) || {}).title || d, 18)).join(', '));
  row.append(line);
  if (parts.length) row.append(el('div', 'dim', parts.join('  ·  ')));
  // The details are drawn when first shown: a board of hundreds opens at once.
  const key = m.id;
  let details = null;
  const show = () => {
    if (!details) { details = boardDetails(m); row.append(details); }
    details.hidden = !mn.boardOpen.has(key);
  };
  if (mn.boardOpen.has(key)) show();
  line.addEventListener('click', () => {
    if (mn.boardOpen.has(key)) mn.boardOpen.delete(key); else mn.boardOpen.add(key);
    show();
  });
  return row;
}

// ---- The campaigns sheet ----

const CAMPAIGN_STATUS = { blocked: 'needs attention', running: 'running', review: 'ready for review', ready: 'idle' };

function openCampaignBriefing() { openPanel('campaigns', 'Campaigns', renderCampaignBriefing); }

function renderCampaignBriefing(body) {
  if (!body) { repaintPanel('campaigns'); return; }
  const groups = campaignGroups(state.board);
  if (!groups.length) {
    body.append(el('p', 'dim', 'No campaigns on this project yet. Plan one from chat or the desktop board — they show up here so you can start, abort, or merge without asking the agent.'));
  } else {
    body.append(el('p', 'dim', 'Start, abort, and merge run on the desk. Open on desk highlights the campaign on the desktop board.'));
    for (const g of groups) {
      const box = el('div', 'campaign-box');
      box.dataset.kind = g.kind;
      if (g.kind === 'blocked') box.dataset.highlight = '1';
      box.append(el('b', '', g.title || 'Campaign'));
      box.append(el('div', 'dim', `${g.done}/${g.missions.length} done · ${CAMPAIGN_STATUS[g.kind]}`
        + (g.focus ? ' · ' + (g.focus.title || g.focus.id) : '')));
      const row = el('div', 'buttons');
      const fire = (type, label, primary, busyGuard) => {
        const b = button(label, () => sendCampaignAction(type, g.id, label), primary ? 'primary' : '');
        if (busyGuard) b.disabled = view.running;
        return b;
      };
      row.append(fire('FocusCampaign', 'Open on desk'));
      if (g.kind === 'review') {
        row.append(fire('CampaignLaunchTest', 'Launch test', true, true), fire('CampaignMerge', 'Merge to main', false, true));
      } else {
        row.append(fire('StartCampaign', g.kind === 'ready' ? 'Start' : 'Continue', true), fire('AbortCampaign', 'Abort'));
      }
      box.append(row);
      body.append(box);
    }
  }
  body.append(button('Open full mission board', () => { closePanel('campaigns'); openBoard(); }, 'wide'));
}

// ---- The attention inbox ----

function attentionItems() {
  const items = [];
  const ask = state.lastAgentAsk && state.lastAgentAsk.pending ? state.lastAgentAsk : null;
  if (ask) {
    items.push({ style: 'warn', title: ask.approval ? 'Approval needed' : 'Agent needs an answer', body: ask.question,
      action: 'Answer now', question: ask.id });
  }
  if (state.attentionReceived) {
    for (const row of state.attention) {
      const kind = lower(row.kind);
      if (ask && kind.includes('ask') && str(row.id) === ask.id) continue;
      items.push({ style: /error|failure/.test(kind) ? 'err' : 'warn', title: str(row.title) || 'Needs attention',
        body: str(row.source), action: str(row.action) || 'Review', actionSet: !!str(row.action),
        target: isObject(row.target) ? row.target : null });
    }
  } else {
    const blocked = state.board.filter((m) => statusNeedsAttention(m.status));
    if (blocked.length) {
      const first = blocked[0];
      items.push({ style: 'warn', title: blocked.length === 1 ? '1 blocked campaign step' : `${blocked.length} blocked campaign steps`,
        body: (first.title || first.id || 'Mission') + ' · ' + statusWords(first.status, 'blocked'), action: 'Review campaign' });
    }
    const asks = state.traffic ? Number(state.traffic.pending_asks) || 0 : 0;
    if (asks > 0 && !ask) {
      items.push({ style: 'warn', title: 'Waiting for your answer',
        body: asks === 1 ? '1 agent question is waiting on the desktop.' : `${asks} agent questions are waiting on the desktop.`,
        action: 'Review transcript', transcript: true });
    }
  }
  if (state.lastRunError) {
    items.push({ style: 'err', title: 'Latest run error', body: state.lastRunError, action: 'Review transcript', transcript: true });
  }
  return items;
}

function openAttentionInbox() { openPanel('inbox', 'Attention', renderAttentionInbox); }

function renderAttentionInbox(body) {
  if (!body) { repaintPanel('inbox'); return; }
  const items = attentionItems();
  if (!items.length) {
    body.append(el('p', 'dim', 'Nothing needs attention. New agent questions, blocked campaign steps, run errors, and desktop review items appear here.'));
    return;
  }
  for (const item of items) {
    const box = el('div', 'inbox-item');
    box.dataset.style = item.style;
    box.append(el('b', '', item.title), el('div', 'dim', item.body));
    box.append(button(item.action, () => activateAttention(item)));
    body.append(box);
  }
}

function activateAttention(item) {
  closePanel('inbox');
  if (item.question) {
    const ask = state.lastAgentAsk;
    if (ask && ask.pending && ask.id === item.question) {
      const bubble = $('deck-agent-bubble');
      fillAgentBubble();
      bubble.hidden = false;
      if (ask.node && ask.node.isConnected) ask.node.scrollIntoView({ block: 'center' });
    } else {
      meta('', 'The question is no longer open.');
    }
    return;
  }
  const target = item.target;
  const kind = target ? lower(target.kind) : '';
  const id = target && typeof target.id === 'string' ? target.id : '';
  const label = (fallback) => (item.actionSet ? item.action : fallback);
  if (kind === 'session' && /^\d+$/.test(id.trim())) {
    if (send({ type: 'SwitchSession', data: { seq: Number(id.trim()) } })) {
      meta('', label('Open chat') + ' · desk notified');
      setPhase('live', 'chat');
    } else {
      meta('err', label('Open chat') + ' not sent · phone is offline');
      setPhase('offline', label('Open chat') + ' not sent');
    }
    return;
  }
  if (kind === 'mission' && id) {
    sendBoardAction('FocusMission', id, label('Focus mission'));
    openBoard();
    return;
  }
  if (kind === 'campaign' && id) {
    if (send({ type: 'FocusCampaign', data: { id } })) {
      meta('', label('Open campaign') + ' · desk notified');
      setPhase('campaign', 'campaign focus');
    } else {
      meta('err', 'campaign focus not sent · phone is offline');
    }
    return;
  }
  // Chats, dispatches and sources have no frame that opens them on the
  // desk: the transcript's end is where their news lands.
  if (kind === 'chat' || kind === 'dispatch' || kind === 'source') { jumpToLatest(); return; }
  if (item.style === 'warn' && !item.transcript) { openCampaignBriefing(); return; }
  jumpToLatest();
}

// ---- Agent traffic ----

function renderTraffic(body) {
  if (!body) { if (panelOpen('traffic')) repaintPanel('traffic'); else openPanel('traffic', 'Agent traffic', renderTraffic); return; }
  const t = isObject(state.traffic) ? state.traffic : null;
  if (!t) { body.append(el('p', 'dim', 'No traffic data yet — it arrives as soon as the desk publishes a snapshot.')); return; }
  const n = (k) => (Number.isFinite(Number(t[k])) ? Number(t[k]) : 0);
  const runningJobs = state.bgJobs.filter((j) => j.running === true).length;
  const sections = [
    ['Slots', [['Main-tree writer', `${n('writers')} / ${n('writer_limit')}`, n('writers') >= n('writer_limit')],
      ['Isolated worktrees', `${n('worktrees')} / ${n('worktree_limit')}`, n('worktree_limit') > 0 && n('worktrees') >= n('worktree_limit')],
      ['Pending merge-backs', n('pending_merges'), n('pending_merges') > 0]]],
    ['Queues', [['Queued prompts', n('queued_prompts'), n('queued_prompts') > 0],
      ['Pending kickoffs', n('pending_kickoffs'), n('pending_kickoffs') > 0],
      ['Pending dispatches', n('pending_dispatches'), n('pending_dispatches') > 0],
      ['Waiting on your answer', n('pending_asks'), n('pending_asks') > 0],
      ['Background wakeups', n('background_wakeups'), false],
      ['Background tasks', runningJobs, runningJobs > 0]]],
    ['Conductor', [['Campaign active', t.conductor_active === true ? 'yes' : 'no', t.conductor_active === true],
      ['In-flight missions', n('inflight_missions'), n('inflight_missions') > 0],
      ['Retrying missions', n('retrying_missions'), n('retrying_missions') > 0]]],
  ];
  for (const [title, rows] of sections) {
    const section = el('div', 'traffic-section');
    section.append(el('div', 'kicker', title));
    for (const [label, value, hot] of rows) {
      const row = el('div', 'traffic-row');
      const v = el('span', 'value', String(value));
      if (hot) v.dataset.hot = '1';
      row.append(el('span', 'label', label), v);
      section.append(row);
    }
    body.append(section);
  }
  const deferrals = Array.isArray(t.deferrals) ? t.deferrals.filter((d) => typeof d === 'string') : [];
  if (deferrals.length) {
    const section = el('div', 'traffic-section deferrals');
    section.append(el('div', 'kicker', 'Recent deferrals'));
    for (const d of deferrals.slice(-DEFERRALS_SHOWN).reverse()) section.append(el('div', 'dim', d));
    body.append(section);
  }
}

// ---- Progress ----

function renderProgress() {
  const panel = openPanel('progress', 'Progress', (body) => body.append(el('p', 'dim', 'Loading progress…')));
  if (!send({ type: 'GetProgress' })) {
    panel.body.replaceChildren(el('p', 'err', 'Couldn\'t load progress — phone is offline.'));
    panel.paint = (body) => body.append(el('p', 'err', 'Couldn\'t load progress — phone is offline.'));
  }
}

function fillProgress(data) {
  state.progress = isObject(data) ? data : null;
  const panel = mn.panels.get('progress');
  if (!panel || !state.progress) return;
  panel.paint = paintProgress;
  repaintPanel('progress');
}

function paintProgress(body) {
  const d = state.progress || {};
  const stats = isObject(d.stats) ? d.stats : {};
  const num = (v) => (Number.isFinite(Number(v)) && v !== null ? Number(v) : 0);
  const tiles = el('div', 'tiles');
  for (const [label, key] of [['Changes', 'changesTotal'], ['Features', 'features'], ['Fixes', 'fixes'],
    ['Missions', 'missionsCompleted'], ['Brain Lv', 'brainLevel'], ['Day streak', 'dayStreak']]) {
    const tile = el('div', 'tile');
    tile.append(el('b', '', String(num(stats[key]))), el('span', '', label));
    tiles.append(tile);
  }
  body.append(tiles, el('div', 'kicker', 'Achievements'));
  const list = Array.isArray(d.achievements) ? d.achievements.filter(isObject) : [];
  if (!list.length) { body.append(el('p', 'dim', 'No achievements tracked yet — complete work to earn them.')); return; }
  for (const a of list) {
    const row = el('div', 'achievement');
    const earned = num(a.tiersReached) > 0;
    const star = el('span', 'star', earned ? '★' : '☆');
    star.style.color = earned ? '#39d98a' : '#8a8a8a';
    const text = el('div', 'text');
    text.append(el('b', 'title', str(a.title) + (str(a.tierLabel) ? ' · ' + str(a.tierLabel) : '')), el('div', 'dim', str(a.desc)));
    const next = a.nextThreshold !== null && a.nextThreshold !== undefined && Number.isFinite(Number(a.nextThreshold));
    row.append(star, text, el('span', 'value', String(num(a.value)) + (next ? '/' + Number(a.nextThreshold) : '')));
    body.append(row);
  }
}

// ---- In mind ----

function memoryTitle(m) {
  const line = str(m.text).split('\n').map((l) => l.trim()).find((l) => l);
  return line ? short(line, 72) : str(m.kind) || 'memory';
}

function openMindPeek(anchor) {
  closeDrawer();
  closeProjectPicker();
  openPeek('mind', anchor || $('deck-brain'), fillMindPeek);
}
function closeMindPeek() { closePeek('mind'); }

function fillMindPeek(node) {
  const memories = (Array.isArray(tx.recalled) ? tx.recalled : []).filter(isObject);
  node.append(el('div', 'speech-head', memories.length ? 'IN MIND · ' + memories.length : 'IN MIND · idle'));
  if (!memories.length) node.append(el('div', 'dim', 'No memories recalled for this run yet.'));
  const groups = new Map();
  for (const m of memories.slice(0, MIND_MEMORIES)) {
    const kind = str(m.kind) || 'memory';
    if (!groups.has(kind)) groups.set(kind, []);
    groups.get(kind).push(m);
  }
  for (const [kind, list] of groups) {
    const group = el('details', 'mind-group');
    const summary = el('summary', '');
    summary.append(el('b', '', `${kind} · ${list.length}`), el('span', 'dim', ' ' + memoryTitle(list[0])));
    group.append(summary);
    for (const m of list) {
      const one = el('details', 'mind-memory');
      one.append(el('summary', '', memoryTitle(m)), el('div', 'text', str(m.text)));
      group.append(one);
    }
    node.append(group);
  }
  const ctx = isObject(tx.context) ? tx.context : null;
  const sections = ctx && Array.isArray(ctx.sections) ? ctx.sections.filter((s) => isObject(s) && Number(s.tokens) > 0) : [];
  if (sections.length) {
    const total = Math.max(1, Number(ctx.total_tokens) || sections.reduce((sum, s) => sum + Number(s.tokens), 0));
    const budget = el('div', 'mind-budget');
    budget.append(el('div', 'kicker', 'Context budget'));
    for (const s of sections) {
      const row = el('div', 'budget-row');
      const bar = el('span', 'bar');
      const fill = el('span', 'fill');
      fill.style.width = Math.min(100, (Number(s.tokens) / total) * 100) + '%';
      bar.append(fill);
      row.append(el('span', 'label', str(s.label) || 'section'), bar, el('span', 'tokens', '~' + Number(s.tokens)));
      budget.append(row);
    }
    node.append(budget);
  }
}

// ---- Away mode ----

const AWAY_RULES = [
  ['asks', 'Agent needs an answer', 'A prompt that needs your decision.'],
  ['failures', 'Run errors', 'A run stops with an error.'],
  ['attention', 'Campaign needs attention', 'A campaign is blocked, paused, or stalled.'],
  ['completion', 'Finished work', 'A run or campaign completes successfully.'],
];

function openAwayMode() { mn.awayNote = ''; openPanel('away', 'Away mode', renderAwayMode); }

function renderAwayMode(body) {
  if (!body) { repaintPanel('away'); return; }
  body.append(el('p', 'dim', 'Choose what earns your attention while you are away. These rules apply only to this paired phone.'));
  if (!pushSupported()) {
    body.append(el('p', 'state', 'This browser does not support push notifications here.'),
      el('p', 'dim', 'On iPhone: Share → Add to Home Screen, open the installed app, then enable the bell.'));
    return;
  }
  const on = pushEnabled();
  const line = mn.awayNote || (on ? (relayMode() ? 'Changes sync over Cloud Relay.' : 'Changes sync with this phone’s encrypted push subscription.')
    : 'Turn on the bell in the menu to start receiving these alerts.');
  body.append(el('p', 'state', line));
  const rules = awayRules();
  for (const [key, title, desc] of AWAY_RULES) {
    const row = el('label', 'away-rule');
    const box = el('input');
    box.type = 'checkbox';
    box.setAttribute('role', 'switch');
    box.checked = rules[key];
    box.dataset.rule = key;
    box.addEventListener('change', async () => {
      const next = {};
      for (const input of body.querySelectorAll('input[data-rule]')) next[input.dataset.rule] = input.checked;
      try { localStorage.setItem('vessarin_away_rules_v1', JSON.stringify(next)); } catch { /* kept as set on screen */ }
      const synced = await subscribePush(true);
      mn.awayNote = synced ? 'Rules saved to this paired phone.' : 'Rules saved on this phone; enable notifications to sync them.';
      const stateLine = body.querySelector('.state');
      if (stateLine) stateLine.textContent = mn.awayNote;
    });
    const text = el('span', 'text');
    text.append(el('b', '', title), el('span', 'dim', desc));
    row.append(box, text);
    body.append(row);
  }
  if (!on) {
    body.append(button('Enable phone notifications', async () => {
      await enableNotifications();
      mn.awayNote = '';
      repaintPanel('away');
      buildDrawer();
    }, 'primary'));
  }
}

// ---- Events ----

function applyBoard(data) {
  state.board = (Array.isArray(data) ? data : []).filter(isObject).map(boardEntry);
}

const inboxRedrawEvents = new Set(['AskUser', 'AskResolved', 'Attention', 'Error', 'RunStart', 'Board', 'Traffic', 'Queue', 'BgJobs']);
// Besides those, what the menu's identity, chats and badges show.
const menuRedrawEvents = new Set([...inboxRedrawEvents, 'End', 'Handoff', 'Projects', 'Sessions', 'SourceControl', 'McpHub', 'Mode',
  'ModelSelected', 'ReasoningEffort', 'Notice']);

const screensBeforeMenu = screens.event;
screens.event = (type, data) => {
  screensBeforeMenu(type, data);
  switch (type) {
    case 'Mission': applyMission(data); break;
    case 'Todos': applyTodos(data); break;
    case 'Board': applyBoard(data); renderMissionCard(); break;
    case 'Attention':
      state.attention = (Array.isArray(data) ? data : []).filter(isObject);
      state.attentionReceived = true;
      break;
    case 'Traffic': state.traffic = isObject(data) ? data : null; break;
    case 'McpHub': state.mcpHub = isObject(data) ? data : null; break;
    case 'Progress': fillProgress(data); break;
    case 'Recalled': case 'ContextBreakdown': refillPeek('mind'); break;
    default: break;
  }
};

screens.afterEvent = (type) => {
  if (type === 'Projects') {
    state.projectSwitchPending = '';
    updateProjectSwitcher();
    refillPeek('projects');
  }
  if (type === 'Board') { renderBoard(); renderCampaignBriefing(); }
  if (type === 'Traffic' || type === 'BgJobs') repaintPanel('traffic');
  if (type === 'End' || type === 'Error' || type === 'RunStart') renderMissionCard();
  if (inboxRedrawEvents.has(type)) renderAttentionInbox();
  if (menuRedrawEvents.has(type) && drawerOpen()) buildDrawer();
};

screens.reset = () => {
  closePeek();
  clearMissionCard();
  state.board = [];
  state.traffic = null;
  state.bgJobs = [];
  state.sourceControl = null;
  mn.boardOpen.clear();
  paintStatusLine();
};

// ---- Wiring ----

$('menu-btn').addEventListener('click', (e) => { e.stopPropagation(); if (drawerOpen()) closeDrawer(); else openDrawer(); });
$('drawer-back').addEventListener('click', closeDrawer);
$('drawer').addEventListener('click', (e) => e.stopPropagation());
$('title').addEventListener('click', (e) => {
  if (state.projects.length < 2) return;
  e.stopPropagation();
  if (peekOpen('projects')) {
    // The tap that opened it is no second one.
    if (performance.now() - mn.pickerOpenedAt < PICKER_RETAP_MS) return;
    closeProjectPicker();
    return;
  }
  openProjectPicker();
});
$('title').addEventListener('keydown', (e) => {
  if ((e.key === 'Enter' || e.key === ' ') && state.projects.length >= 2) { e.preventDefault(); $('title').click(); }
});
$('statusline').addEventListener('click', () => { if (typeof screens.openSourceControl === 'function') screens.openSourceControl(); });
$('deck-brain').addEventListener('click', (e) => { e.stopPropagation(); if (peekOpen('mind')) closeMindPeek(); else openMindPeek($('deck-brain')); });
$('transcript').addEventListener('click', (e) => {
  const line = e.target.closest('[data-peek="mind"]');
  if (!line) return;
  e.stopPropagation();
  openMindPeek(line);
});
updateProjectSwitcher();
