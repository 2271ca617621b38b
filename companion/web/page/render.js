
// ---- Events from the desk ----

// The screens of the deck, the composer, the menu and the sheets take their
// events here; until they are on the page they show nothing.
const screens = {
  closeOpenEntries() {},
  event(type, data) {},
  // Finished tool calls of a replay, in order (specialist reports, action
  // groups).
  replayActions(actions) {},
  // After every event (also those the screens above do not take): the
  // menu, the inbox and the open sheets follow.
  afterEvent(type, data) {},
  // A project switch: the screens forget what belonged to the old one.
  reset() {},
};

// The live run closes: its late output is dropped until the next RunStart,
// its action group goes and the activity waits for the replay.
function invalidateFocusRun() {
  view.runOpen = false;
  discardFocusGroup();
  tx.tools.clear();
  clearFocusActivity(true);
}

// The agent stops running: the deck goes idle and no stop is pending.
function markIdle() {
  setRunning(false);
  parkIdleLiveChrome();
}

const SCREEN_EVENTS = new Set(['RunStart', 'Text', 'Reasoning', 'ToolStart', 'ToolDone', 'SubProgress', 'AskUser',
  'AskResolved', 'Image', 'Hook', 'Usage', 'Recalled', 'ContextBreakdown', 'Mission', 'Todos', 'Board', 'Progression',
  'MemoryStrength', 'Mode', 'ReasoningEffort', 'Models', 'ModelSelected', 'SlashCatalog', 'FileIndex', 'Attention',
  'Traffic', 'BgJobs', 'Queue', 'FileDiff', 'Progress', 'Draft', 'McpHub', 'SourceControl', 'DispatchCard',
  'CampaignCard', 'ProviderAuthStatus', 'DeviceAuthorization', 'DeviceAuthorizationComplete']);
const IGNORED_EVENTS = new Set(['Dispatch', 'AppControl', 'OpenWorkspace', 'History', 'Hello']);
// Live output that only makes sense inside an open run; after a socket
// open, a foreground resync or an end it waits for the next RunStart.
const LIVE_OUTPUT = new Set(['Text', 'Reasoning', 'ToolStart', 'ToolDone', 'SubProgress']);

const isObject = (v) => !!v && typeof v === 'object' && !Array.isArray(v);

function render(event) {
  const type = typeof event.type === 'string' ? event.type : '';
  const data = event.data;
  if (type === 'RunStart') { view.running = true; view.runOpen = true; state.lastRunError = ''; }
  if (LIVE_OUTPUT.has(type) && focusMode() && !view.runOpen) return;
  if (type === 'Text' || type === 'Reasoning') view.running = true;
  if (SCREEN_EVENTS.has(type)) {
    screens.event(type, data);
  } else if (IGNORED_EVENTS.has(type)) {
    return;
  } else if (type === 'Notice') {
    meta('notice', typeof data === 'string' ? data : '');
    setPhase('notice', 'notice');
  } else if (type === 'Handoff') {
    const name = (isObject(data) && typeof data.agent_name === 'string' && data.agent_name) || 'another agent';
    state.agent = name;
    meta('', '→ handed off to ' + name);
    setPhase('handoff', 'handed to ' + name);
  } else if (type === 'Roster') {
    if (Array.isArray(data)) applyRoster(data);
  } else if (type === 'Projects') {
    if (Array.isArray(data)) applyProjects(data);
  } else if (type === 'Sessions') {
    if (Array.isArray(data)) applySessions(data);
  } else if (type === 'RemoteHistory') {
    if (isObject(data) && (!state.activeRoot || data.root === state.activeRoot)) catchUp(data);
  } else if (type === 'End') {
    endRun(isObject(data) && typeof data.stop_reason === 'string' && data.stop_reason ? data.stop_reason : 'done');
  } else if (type === 'Error') {
    runError(data);
  } else {
    const box = card('', '?', 'unhandled event', type || 'event', data);
    box.dataset.unhandled = '1';
  }
  if (type === 'Error') state.lastRunError = typeof data === 'string' ? data : JSON.stringify(data);
  screens.afterEvent(type, data);
}

// The roster merges by id or display name (any case); portraits the new
// entry leaves empty keep the old ones.
const PORTRAIT_KEYS = ['avatarUrl', 'idleAvatarUrl', 'executeAvatarUrl', 'errorAvatarUrl'];
function applyRoster(agents) {
  const merged = [];
  for (const agent of agents) {
    if (!isObject(agent)) continue;
    const key = (a) => [String(a.id || '').toLowerCase(), String(a.displayName || '').toLowerCase()];
    const [id, name] = key(agent);
    const old = state.roster.find((a) => { const [oi, on] = key(a); return (id && oi === id) || (name && on === name); });
    const entry = { ...agent };
    if (old) for (const field of PORTRAIT_KEYS) if (!entry[field] && old[field]) entry[field] = old[field];
    merged.push(entry);
  }
  if (merged.length) state.roster = merged;
  rebindFaces();
}

function endRun(reason) {
  finalizeFocusGroup(true);
  invalidateFocusRun();
  markIdle();
  // A run parked on a background job of this chat keeps its agent on the
  // deck: the job's end wakes it again.
  const parked = bgJobsAwaitActiveSession();
  if (reason === 'idle' && parked) {
    setPhase('waiting', bgJobLabel() || 'background task running');
    return;
  }
  hangUpCodec(reason);
  if (reason === 'parked-on-bg' && parked) {
    setPhase('waiting', bgJobLabel() || 'parked on background job');
  } else if (reason === 'idle' || reason === 'parked-on-bg') {
    setPhase('idle', 'no active run');
  } else if (reason === 'handed-off') {
    setPhase('handoff', 'handed off');
  } else {
    if (!(focusMode() && reason === 'EndTurn')) meta('end', '● finished · ' + reason);
    runSummary(reason);
    setPhase('finished', 'run finished');
  }
}

function runError(data) {
  finalizeFocusGroup(true);
  invalidateFocusRun();
  card('err', '!', 'error', '', data);
  markIdle();
  hangUpCodec('error');
  setPhase('error', typeof data === 'string' ? short(data, 60) : 'error');
}

// ---- Projects, chats and the transcript stash ----

const STASH_LIMIT = 16;
const stash = new Map();
// Roots are kept exactly as the desk sends them: folders that differ only by
// case are different projects here.
const stashKey = (root, seq) => `${root}::${seq}`;

function stashTranscript() {
  if (!state.activeRoot && state.activeSeq === null) return;
  const copy = $('transcript').cloneNode(true);
  copy.querySelectorAll('[data-unhandled], [data-live]').forEach((n) => n.remove());
  const key = stashKey(state.activeRoot, state.activeSeq);
  stash.delete(key);
  // An assistant paragraph that ends the chat stays open for more text.
  const last = $('transcript').lastElementChild;
  const paraText = tx.para && tx.para === last ? tx.paraText : '';
  stash.set(key, { html: copy.innerHTML, lastPrompt: view.lastPrompt, lastAgentReply: view.lastAgentReply, paraText });
  while (stash.size > STASH_LIMIT) stash.delete(stash.keys().next().value);
}

function restoreStash(root, seq) {
  const entry = stash.get(stashKey(root, seq));
  if (!entry) return false;
  $('transcript').innerHTML = entry.html;
  view.lastPrompt = entry.lastPrompt;
  view.lastAgentReply = entry.lastAgentReply;
  const last = $('transcript').lastElementChild;
  if (entry.paraText && last && last.dataset.kind === 'assistant') {
    tx.para = last;
    tx.paraText = entry.paraText;
  }
  state.keepTranscript = true;
  state.needResync = false;
  paintHint();
  scrollDown();
  return true;
}

function resetView() {
  resetScreens();
  screens.reset();
  clearTranscript();
  view.lastLocalPrompt = '';
  view.lastPrompt = '';
  view.lastAgentReply = '';
  view.restartNoticeShown = false;
  state.keepTranscript = false;
  state.needResync = true;
  state.activeSeq = null;
  state.agent = 'Lead';
  markIdle();
}

function rememberRecent(root) {
  let recents = [];
  try { recents = JSON.parse(prefGet('vessarin_project_recents_v1', '[]')); } catch { recents = []; }
  if (!Array.isArray(recents)) recents = [];
  recents = [root, ...recents.filter((r) => r !== root && typeof r === 'string')].slice(0, 12);
  prefSet('vessarin_project_recents_v1', JSON.stringify(recents));
}

function applyProjects(list) {
  state.projects = list.filter(isObject);
  const active = state.projects.find((p) => p.active === true);
  if (!active || typeof active.root !== 'string') return;
  if (active.root !== state.activeRoot) {
    stashTranscript();
    resetView();
    state.activeRoot = active.root;
    // The chat number went with the reset: the project's stash comes back
    // with its next Sessions list.
    state.projectSwitched = true;
    setPhase('live', 'project · ' + (active.name || active.root));
    send({ type: 'Resync' });
  }
  state.project = typeof active.name === 'string' ? active.name : '';
  rememberRecent(active.root);
  setTitle('Codec · ' + state.project);
}

function applySessions(list) {
  state.sessions = list.filter(isObject);
  const active = state.sessions.find((s) => s.active === true);
  if (!active || typeof active.seq !== 'number') return;
  if (active.seq === state.activeSeq) return;
  const first = state.activeSeq === null;
  if (!first) { stashTranscript(); resetLiveBindings(); }
  state.activeSeq = active.seq;
  if (first) {
    // The desk's snapshot still wins over a stash after a project switch.
    if (state.projectSwitched && restoreStash(state.activeRoot, active.seq)) {
      state.keepTranscript = false;
      state.needResync = true;
    }
  } else if (!restoreStash(state.activeRoot, active.seq)) {
    if (!state.keepTranscript) { clearTranscript(); state.needResync = true; }
  }
  state.projectSwitched = false;
  if (!active.running) markIdle();
  setPhase('live', 'chat · ' + short(active.label || 'chat', 18));
}

// ---- The conversation replay ----

function catchUp(history) {
  const items = Array.isArray(history.items) ? history.items : [];
  if (state.keepTranscript) { state.needResync = false; return; }
  if ($('transcript').childElementCount > 0 && !state.needResync) return;
  if (!items.length) return;
  state.catchingUp = true;
  view.replaying = true;
  try {
    removeFailureCards();
    clearTranscript();
    view.restartNoticeShown = false;
    meta('', '— catching up · conversation —');
    const prompts = [];
    let actions = [];
    const flush = () => { if (actions.length) screens.replayActions(actions); actions = []; };
    for (const item of items) {
      if (typeof item === 'string') {
        flush();
        if (!isHarnessText(item)) { userBubble(item); prompts.push(canonicalPrompt(item)); }
        continue;
      }
      if (!isObject(item)) continue;
      const [kind] = Object.keys(item);
      const value = item[kind];
      if (kind === 'Action') { if (isObject(value)) actions.push(value); continue; }
      flush();
      if (kind === 'User') {
        const text = typeof value === 'string' ? value : '';
        if (isHarnessText(text)) continue;
        userBubble(text);
        view.lastPrompt = text;
        prompts.push(canonicalPrompt(text));
      } else if (kind === 'Assistant') {
        const text = typeof value === 'string' ? value : isObject(value) && typeof value.content === 'string' ? value.content : '';
        const shown = text.split(/\n\s*\n/).filter((p) => !isBookkeeping(p)).join('\n\n');
        if (shown.trim()) { assistantParagraph(shown); view.lastAgentReply = shown; }
      } else if (kind === 'Notice') {
        meta('notice', typeof value === 'string' ? value : '');
      }
    }
    flush();
    state.needResync = false;
    const local = canonicalPrompt(view.lastLocalPrompt);
    if (local && !prompts.includes(local)) {
      // The desk may not have recorded it yet: show it as sent.
      userBubble(view.lastLocalPrompt);
      view.running = true;
      setPhase('prompt', 'prompt sent');
    }
  } finally {
    view.replaying = false;
    state.catchingUp = false;
  }
  scrollDown();
}

// ---- Web push ----

const DEFAULT_AWAY = { asks: true, failures: true, attention: true, completion: false };

// The away rules, read with the page's defaults for anything missing.
function awayRules() {
  let stored = null;
  try { stored = JSON.parse(prefGet('vessarin_away_rules_v1', 'null')); } catch { stored = null; }
  const rules = { ...DEFAULT_AWAY };
  if (isObject(stored)) for (const k of Object.keys(DEFAULT_AWAY)) if (typeof stored[k] === 'boolean') rules[k] = stored[k];
  return rules;
}

function pushSupported() {
  return 'serviceWorker' in navigator && 'PushManager' in window && 'Notification' in window;
}
function pushEnabled() {
  return pushSupported() && Notification.permission === 'granted' && prefGet('halvicor_push', '') === '1';
}

function base64UrlBytes(text) {
  const padded = text.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - (text.length % 4)) % 4);
  const raw = atob(padded);
  return Uint8Array.from(raw, (c) => c.charCodeAt(0));
}
function bytesBase64Url(buffer) {
  if (!buffer) return '';
  const bytes = new Uint8Array(buffer);
  let raw = '';
  for (const b of bytes) raw += String.fromCharCode(b);
  return btoa(raw).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

async function vapidKey() {
  if (state.vapidKey) return state.vapidKey;
  try {
    const reply = await fetch('/push/vapid', { cache: 'no-store' });
    if (reply.ok) {
      const body = await reply.json();
      if (body && typeof body.key === 'string' && body.key) return body.key;
    }
  } catch { /* no key yet */ }
  return '';
}

async function subscribePush(silent) {
  if (!pushSupported()) return false;
  try {
    const key = await vapidKey();
    if (!key) {
      if (!silent) meta('', 'Waiting for the desktop to share notification keys — try again in a second.');
      return false;
    }
    const registration = await navigator.serviceWorker.ready;
    let subscription = await registration.pushManager.getSubscription();
    // A subscription made for an older desk key is refused by the push
    // service for every push: drop it and make one for the current key.
    if (subscription && subscription.options && subscription.options.applicationServerKey
        && bytesBase64Url(subscription.options.applicationServerKey) !== bytesBase64Url(base64UrlBytes(key))) {
      try { await subscription.unsubscribe(); } catch { /* made again below */ }
      subscription = null;
    }
    if (!subscription) {
      subscription = await registration.pushManager.subscribe({ userVisibleOnly: true, applicationServerKey: base64UrlBytes(key) });
    }
    // The away rules always travel: a desk that finds none sends every kind.
    const body = { ...subscription.toJSON(), away: awayRules() };
    let ok;
    if (relayMode()) {
      ok = send({ type: 'SubscribePush', data: body });
      if (!ok) throw new Error('the live link is not open');
    } else {
      const headers = { 'Content-Type': 'application/json' };
      if (state.token) headers.Authorization = 'Bearer ' + state.token;
      const reply = await fetch('/push/subscribe', { method: 'POST', headers, body: JSON.stringify(body) });
      ok = reply.ok || reply.status === 204;
      if (!ok) throw new Error('the desktop answered ' + reply.status);
    }
    prefSet('halvicor_push', '1');
    return true;
  } catch (error) {
    if (!silent) meta('err', 'could not enable notifications: ' + (error && error.message ? error.message : String(error)));
    return false;
  }
}

async function enableNotifications() {
  if (!pushSupported()) {
    meta('err', 'This browser can’t push here. On iPhone: Share → Add to Home Screen, open the installed app, then try again.');
    return false;
  }
  let permission = Notification.permission;
  if (permission !== 'granted') {
    try { permission = await Notification.requestPermission(); } catch { permission = 'denied'; }
  }
  if (permission !== 'granted') {
    meta('err', 'Notifications were not allowed — enable them in your browser/site settings.');
    return false;
  }
  const ok = await subscribePush(false);
  if (ok) meta('end', '✓ Notifications on — you’ll be pinged when a run finishes, errors, or asks you a question, even with the app closed.');
  return ok;
}

async function disableNotifications() {
  try {
    const registration = await navigator.serviceWorker.ready;
    const subscription = await registration.pushManager.getSubscription();
    if (subscription) {
      if (relayMode()) send({ type: 'UnsubscribePush', data: { endpoint: subscription.endpoint } });
      await subscription.unsubscribe();
    }
  } catch { /* turned off on this phone anyway */ }
  prefSet('halvicor_push', null);
  meta('', 'Notifications off on this phone.');
}

function toggleNotifications() { return pushEnabled() ? disableNotifications() : enableNotifications(); }

// ---- Start-up ----

async function startUp() {
  if ('serviceWorker' in navigator) {
    try { navigator.serviceWorker.register('/sw.js', { scope: '/' }).catch(() => {}); } catch { /* no worker */ }
  }
  setIndicator('offline');
  await loadRoster();
  startLiveLink();
}
