
// ---- The working panels: queue and drafts, source control, tasks, capabilities ----

const SCM_SYNC_MS = 45000;
const SCM_STEP_MS = 20000;
const SCM_DONE_MS = 900;
const TASK_CLOCK_MS = 1000;
const GO_DELAY_MS = 350;
const DRAFT_FOCUS_MS = 60;
const SECRET_FOCUS_MS = 40;
const SCM_PATHS_SHOWN = 80;

Object.assign(state, {
  sourceControlBusy: '',
  sourceControlDoneUntil: 0,
  sourceControlCommitMsg: '',
  capTab: 'mcp',
});

const pn = { scmTimer: 0, scmDoneTimer: 0, taskClock: 0, editor: null, secret: null };

// ---- Side drawers: the menu's place, shared with source control and tasks ----

function openSide(kind, paint) {
  closePeek();
  for (const name of [...mn.panels.keys()]) if (name !== 'diff') closePanel(name);
  mn.drawerKind = kind;
  mn.sidePaint = paint;
  $('drawer').hidden = false;
  $('drawer-back').hidden = false;
  $('drawer').dataset.kind = kind;
  repaintSide(kind);
}
function repaintSide(kind) {
  if (mn.drawerKind !== kind || $('drawer').hidden) return;
  $('drawer').replaceChildren();
  mn.sidePaint($('drawer'));
}
function sideHead(title, close) {
  const head = el('div', 'drawer-head');
  head.append(el('b', 'product', title), button('×', close, 'close'));
  return head;
}

// ---- Queue manager ----

function openQueueManager() { openPanel('queue', 'Queue manager', renderQueue); }

function renderQueue(body) {
  if (!body) { repaintPanel('queue'); return; }
  const q = state.queue;
  const head = el('div', 'queue-head');
  head.append(el('b', '', 'Running queue · ' + q.running.length), button(q.paused ? '▶ Resume' : '⏸ Pause', () => {
    if (!send({ type: 'SetQueuePaused', data: { paused: !q.paused } })) { meta('err', 'pause not sent · phone is offline'); return; }
    state.queue = { ...state.queue, paused: !q.paused };
    queueChanged();
  }, 'pause'));
  body.append(head);
  if (q.paused) body.append(el('p', 'dim', 'Paused — queued prompts wait here and won’t run until you resume.'));
  if (!q.running.length) body.append(el('p', 'dim', 'Nothing queued yet. While the agent is busy, Send queues by default — or open this manager anytime.'));
  q.running.forEach((entry, i) => {
    const row = el('div', 'queue-row');
    const text = el('span', 'text', str(entry.text));
    text.title = str(entry.text);
    const x = button('×', () => {
      if (!send({ type: 'Dequeue', data: { id: entry.id } })) return;
      state.queue = { ...state.queue, running: state.queue.running.filter((e) => e !== entry) };
      queueChanged();
    }, 'remove');
    x.setAttribute('aria-label', 'Remove');
    x.title = 'Remove';
    row.append(el('span', 'place', String(i + 1)), text, x);
    body.append(row);
  });
  const drafts = el('div', 'queue-head');
  drafts.append(el('b', '', 'Drafts · ' + q.drafts.length), button('＋ New draft', () => openDraftEditor(null), 'primary'));
  body.append(drafts, el('p', 'dim', 'Notes that never run on their own — draft ideas in a full editor, then ▶ Run one when ready. Saved on your desktop.'));
  const drop = (entry) => { state.queue = { ...state.queue, drafts: state.queue.drafts.filter((e) => e !== entry) }; queueChanged(); };
  q.drafts.forEach((entry, i) => {
    const row = el('div', 'queue-row draft');
    const labelled = (text, label, act) => { const b = button(text, act); b.setAttribute('aria-label', label); b.title = label; return b; };
    const up = labelled('↑', 'Move up', () => send({ type: 'DraftMove', data: { id: entry.id, up: true } }));
    up.disabled = i === 0;
    const down = labelled('↓', 'Move down', () => send({ type: 'DraftMove', data: { id: entry.id, up: false } }));
    down.disabled = i === q.drafts.length - 1;
    const text = button(str(entry.text).trim() ? str(entry.text) : '(empty draft — tap to write)', () => openDraftEditor(entry), 'text');
    text.title = 'Edit draft';
    row.append(up, down, text);
    const images = Number(entry.images) || 0;
    if (images > 0) { const n = el('span', 'images', '▤ ' + images); n.title = images === 1 ? '1 image' : `${images} images`; row.append(n); }
    row.append(labelled('▶', 'Run this draft now (or queue it if busy)', () => {
      if (!send({ type: 'DraftRun', data: { id: entry.id } })) return;
      drop(entry);
      meta('', '▶ running draft');
    }), labelled('×', 'Remove draft', () => {
      if (!send({ type: 'DraftRemove', data: { id: entry.id } })) return;
      drop(entry);
    }));
    body.append(row);
  });
}

function queueChanged() {
  repaintPanel('queue');
  updateComposer();
  if (drawerOpen()) buildDrawer();
}

// ---- Draft editor ----

function openDraftEditor(draft) {
  closeDraftEditor();
  const existing = isObject(draft) && draft.id !== undefined && draft.id !== null;
  // Each thumbnail is a desk photo (its stored position in `positions`) or
  // a new one (null there). The desk keeps what the editor never saw, so an
  // edit names the desk photos removed and sends only the new ones.
  const ed = {
    id: existing ? draft.id : null, text: existing ? str(draft.text) : '', images: [], positions: [],
    stored: existing ? Math.max(0, Math.floor(Number(draft.images)) || 0) : 0, removed: new Set(),
    photosChanged: false, dirty: false, recognition: null,
  };
  pn.editor = ed;
  const node = el('div', 'draft-editor');
  node.setAttribute('role', 'dialog');
  node.addEventListener('click', (e) => e.stopPropagation());
  const head = el('div', 'draft-head');
  head.append(button('‹ Back', () => (ed.dirty ? saveDraft() : closeDraftEditor())), el('b', '', existing ? 'Edit draft' : 'New draft'),
    button('Save', saveDraft, 'primary'));
  const field = el('textarea', 'draft-field');
  field.placeholder = 'Write your prompt — take your time to think it through. Tap the mic to dictate, or the ▤ to attach an image.';
  field.value = ed.text;
  field.addEventListener('input', () => { ed.text = field.value; ed.dirty = true; });
  const thumbs = el('div', 'draft-thumbs');
  const bar = el('div', 'draft-bar');
  if (SpeechRecognizer) bar.append(button('🎙', () => toggleDraftDictation(ed, field), 'dictate'));
  const pick = (capture) => {
    const input = el('input');
    input.type = 'file';
    input.accept = 'image/*';
    input.multiple = !capture;
    if (capture) input.setAttribute('capture', 'environment');
    input.hidden = true;
    input.addEventListener('change', async () => {
      const files = [...input.files];
      input.remove();
      await ingestImages(files, ed.images, 'up to 4 images', () => {
        ed.positions.push(null);
        ed.dirty = true;
        ed.photosChanged = true;
        paintDraftThumbs();
      });
    });
    node.append(input);
    return input;
  };
  const attach = button('▤', () => pick(false).click(), 'attach');
  attach.setAttribute('aria-label', 'Attach image');
  const camera = button('◎', () => pick(true).click(), 'camera');
  camera.setAttribute('aria-label', 'Take photo');
  bar.append(attach, camera);
  if (existing) {
    bar.append(button('Delete', () => {
      send({ type: 'DraftRemove', data: { id: ed.id } });
      closeDraftEditor();
    }, 'delete'));
  }
  bar.append(button('▶ Run', runDraft, 'primary run'));
  node.append(head, field, thumbs, bar);
  ed.node = node;
  ed.field = field;
  ed.thumbs = thumbs;
  document.body.append(node);
  paintDraftThumbs();
  // The operator may be quicker: a field already focused keeps its cursor.
  setTimeout(() => {
    if (pn.editor !== ed || node.contains(document.activeElement)) return;
    field.focus();
    field.setSelectionRange(field.value.length, field.value.length);
  }, DRAFT_FOCUS_MS);
  if (existing && (Number(draft.images) || 0) > 0 && !send({ type: 'GetDraft', data: { id: ed.id } })) {
    meta('err', 'draft photos not sent · phone is offline');
  }
}

function paintDraftThumbs() {
  const ed = pn.editor;
  if (!ed) return;
  ed.thumbs.replaceChildren(...ed.images.map((url, i) => {
    const thumb = el('div', 'thumb');
    const img = el('img');
    img.src = url;
    img.alt = 'attached image';
    const x = button('×', () => {
      const [position] = ed.positions.splice(i, 1);
      ed.images.splice(i, 1);
      if (position !== null) ed.removed.add(position);
      ed.dirty = true;
      ed.photosChanged = true;
      paintDraftThumbs();
    }, 'remove');
    x.setAttribute('aria-label', 'Remove image');
    thumb.append(img, x);
    return thumb;
  }));
  ed.thumbs.hidden = ed.images.length === 0;
}

// The photos of the draft being edited, unless the operator added or
// removed one first (typed text stays). An answer whose positions do not
// pair with its images is not applied: the desk keeps its photos.
function applyDraft(data) {
  const ed = pn.editor;
  if (!ed || !isObject(data) || ed.photosChanged || ed.id === null || data.id !== ed.id) return;
  const images = Array.isArray(data.images) ? data.images : [];
  const positions = data.image_positions;
  if (!Array.isArray(positions) || positions.length !== images.length) return;
  if (!positions.every((p) => Number.isSafeInteger(p) && p >= 0)) return;
  const urls = [];
  const at = [];
  images.forEach((u, i) => {
    if (typeof u !== 'string' || !u || urls.length >= MAX_IMAGES || at.includes(positions[i])) return;
    urls.push(u);
    at.push(positions[i]);
  });
  // The image intake may be filling these lists: they change in place.
  ed.images.splice(0, ed.images.length, ...urls);
  ed.positions.splice(0, ed.positions.length, ...at);
  for (const p of at) ed.stored = Math.max(ed.stored, p + 1);
  paintDraftThumbs();
}

// What a save or run of the editor sends, or null when nothing is left: an
// existing draft's edit keeps the desk photos not removed.
function draftFrames(ed) {
  const text = ed.text.trim();
  const fresh = ed.images.filter((_, i) => ed.positions[i] === null);
  if (ed.id === null) return text || fresh.length ? { text, images: fresh } : null;
  const left = ed.stored - ed.removed.size;
  if (!text && left <= 0 && !fresh.length) return null;
  return { id: ed.id, text, removed_positions: [...ed.removed].sort((a, b) => a - b), images: fresh };
}

function saveDraft() {
  const ed = pn.editor;
  if (!ed) return;
  const data = draftFrames(ed);
  if (!data) {
    if (ed.id !== null) send({ type: 'DraftRemove', data: { id: ed.id } });
  } else {
    send({ type: ed.id !== null ? 'DraftEdit' : 'DraftAdd', data });
  }
  closeDraftEditor();
}

function runDraft() {
  const ed = pn.editor;
  if (!ed) return;
  const data = draftFrames(ed);
  if (!data) { meta('', 'nothing to run yet'); return; }
  let ok;
  if (ed.id !== null) {
    ok = send({ type: 'DraftEdit', data }) && send({ type: 'DraftRun', data: { id: ed.id } });
  } else {
    ok = send({ type: 'Prompt', data });
  }
  if (!ok) { meta('err', 'run not sent · phone is offline'); return; }
  closeDraftEditor();
  meta('', '▶ running · ' + short(data.text || '(image)', 60));
}

function closeDraftEditor() {
  const ed = pn.editor;
  if (!ed) return;
  stopDraftDictation(ed);
  ed.node.remove();
  pn.editor = null;
}

function toggleDraftDictation(ed, field) {
  if (ed.recognition) { stopDraftDictation(ed); return; }
  let recognition;
  try { recognition = new SpeechRecognizer(); } catch { return; }
  const before = field.value;
  const lead = before && !/\s$/.test(before) ? before + ' ' : before;
  recognition.lang = navigator.language || 'en-US';
  recognition.interimResults = true;
  recognition.onresult = (e) => {
    let heard = '';
    for (const result of e.results) heard += result[0].transcript;
    field.value = lead + heard;
    ed.text = field.value;
    ed.dirty = true;
  };
  recognition.onerror = () => stopDraftDictation(ed);
  recognition.onend = () => stopDraftDictation(ed);
  ed.recognition = recognition;
  try { recognition.start(); } catch { stopDraftDictation(ed); }
}
function stopDraftDictation(ed) {
  const recognition = ed.recognition;
  ed.recognition = null;
  if (!recognition) return;
  recognition.onresult = recognition.onerror = recognition.onend = null;
  try { recognition.stop(); } catch { /* already stopped */ }
}

// ---- Source control ----

const scmList = (scm, key) => (isObject(scm) && Array.isArray(scm[key]) ? scm[key].filter((p) => typeof p === 'string') : []);
const scmRepo = () => isObject(state.sourceControl) && state.sourceControl.is_repo === true;
const scmUpstream = (scm) => typeof scm.upstream === 'string' && !!scm.upstream;
const scmCounts = (scm) => ({ ahead: Number(scm.ahead) || 0, behind: Number(scm.behind) || 0 });

function paintHeaderSync() {
  const chip = $('sync-chip');
  if (!scmRepo()) { chip.hidden = true; return; }
  const scm = state.sourceControl;
  const upstream = scmUpstream(scm);
  const { ahead, behind } = scmCounts(scm);
  const busy = state.sourceControlBusy === 'sync';
  chip.hidden = false;
  chip.textContent = upstream ? `↓${behind} ↑${ahead}` : 'Publish';
  chip.disabled = busy;
  chip.dataset.style = busy ? 'busy' : Date.now() < state.sourceControlDoneUntil ? 'done' : upstream && (ahead || behind) ? 'warn' : '';
  chip.title = busy ? (upstream ? 'Syncing with remote' : 'Publishing branch') : upstream ? 'Sync this branch with remote' : 'Publish this branch to origin';
}

function startHeaderSync() {
  if (!send({ type: 'SyncSourceControl' })) return;
  armScmBusy('sync', SCM_SYNC_MS);
}

// One busy state at a time; one that outlives its limit asks for a fresh
// snapshot.
function armScmBusy(kind, ms) {
  clearTimeout(pn.scmTimer);
  state.sourceControlBusy = kind;
  const timer = setTimeout(() => {
    if (pn.scmTimer !== timer || state.sourceControlBusy !== kind) return;
    clearSourceControlSync();
    send({ type: 'Resync' });
    scmChanged();
  }, ms);
  pn.scmTimer = timer;
  scmChanged();
}
function clearSourceControlSync() {
  clearTimeout(pn.scmTimer);
  pn.scmTimer = 0;
  state.sourceControlBusy = '';
}

function scmChanged() {
  paintStatusLine();
  paintHeaderSync();
  repaintSide('scm');
  if (drawerOpen()) buildDrawer();
}

function applySourceControl(data) {
  const was = state.sourceControlBusy;
  state.sourceControl = isObject(data) ? data : null;
  clearSourceControlSync();
  if (was === 'commit' && !scmList(state.sourceControl, 'staged').length) state.sourceControlCommitMsg = '';
  if (was === 'sync' && state.sourceControl && !state.sourceControl.error) {
    state.sourceControlDoneUntil = Date.now() + SCM_DONE_MS;
    clearTimeout(pn.scmDoneTimer);
    pn.scmDoneTimer = setTimeout(scmChanged, SCM_DONE_MS);
  }
  scmChanged();
}

function openSourceControl() { openSide('scm', renderSourceControl); }
function closeSourceControl() { if (mn.drawerKind === 'scm') closeDrawer(); }

function renderSourceControl(box) {
  box.append(sideHead('Source control', closeSourceControl));
  const scm = state.sourceControl;
  if (!scm) { box.append(el('p', 'dim', 'Waiting for Source Control…')); return; }
  if (scm.is_repo !== true) { box.append(el('p', 'dim', 'This project is not a Git repository.')); return; }
  const upstream = scmUpstream(scm);
  const { ahead, behind } = scmCounts(scm);
  const lists = { conflicted: scmList(scm, 'conflicted'), staged: scmList(scm, 'staged'), unstaged: scmList(scm, 'unstaged'),
    untracked: scmList(scm, 'untracked') };
  const changed = lists.conflicted.length + lists.staged.length + lists.unstaged.length + lists.untracked.length;
  const head = el('div', 'scm-head');
  head.append(el('b', 'branch', str(scm.branch) || 'detached'), el('div', 'dim', upstream ? scm.upstream : 'No upstream — Publish will set origin'));
  const chips = el('div', 'pills');
  const track = el('span', 'pill', upstream ? `↓${behind}  ↑${ahead}` : 'No upstream');
  if (upstream && (ahead || behind)) track.dataset.style = 'warn';
  chips.append(track, el('span', 'pill', changed ? changed + ' changed' : 'Clean'));
  head.append(chips);
  box.append(head);
  if (str(scm.error)) box.append(el('div', 'card scm-error', str(scm.error)));
  const busy = state.sourceControlBusy;
  if (busy) {
    const text = busy === 'sync' ? (upstream ? 'Syncing with remote…' : 'Publishing branch…') : busy === 'stage' ? 'Staging changes…' : 'Committing…';
    box.append(el('div', 'card scm-busy', text));
  }
  const row = el('div', 'buttons');
  row.append(button('Refresh', () => send({ type: 'Resync' })));
  const sync = button(busy === 'sync' ? 'Syncing…' : upstream ? `Sync ↓${behind} ↑${ahead}` : 'Publish', startHeaderSync, 'sync');
  sync.disabled = busy === 'sync';
  sync.dataset.style = Date.now() < state.sourceControlDoneUntil ? 'done' : upstream && (ahead || behind) ? 'warn' : 'primary';
  row.append(sync);
  box.append(row);
  const message = el('textarea', 'commit-message');
  message.rows = 3;
  message.placeholder = lists.staged.length ? 'Commit message (staged changes)…' : 'Stage changes to commit…';
  message.value = state.sourceControlCommitMsg;
  const commit = button(busy === 'commit' ? 'Committing…' : lists.staged.length ? 'Commit · ' + lists.staged.length : 'Commit', () => {
    const text = state.sourceControlCommitMsg.trim();
    if (!text || !lists.staged.length || state.sourceControlBusy) return;
    if (!send({ type: 'CommitSourceControl', data: { message: text } })) return;
    armScmBusy('commit', SCM_STEP_MS);
  }, 'commit primary');
  const paintCommit = () => { commit.disabled = !lists.staged.length || !state.sourceControlCommitMsg.trim() || !!state.sourceControlBusy; };
  message.addEventListener('input', () => { state.sourceControlCommitMsg = message.value; paintCommit(); });
  paintCommit();
  box.append(message);
  const actions = el('div', 'buttons');
  const unstaged = lists.unstaged.length + lists.untracked.length;
  if (unstaged) {
    const stage = button(busy === 'stage' ? 'Staging…' : 'Stage all · ' + unstaged, () => {
      if (state.sourceControlBusy || !send({ type: 'StageAllSourceControl' })) return;
      armScmBusy('stage', SCM_STEP_MS);
    }, 'stage');
    stage.disabled = !!busy;
    actions.append(stage);
  }
  actions.append(commit);
  box.append(actions);
  const sections = [['Conflicts', 'conflicted', '!'], ['Staged', 'staged', 'S'], ['Changes', 'unstaged', 'M'], ['Untracked', 'untracked', 'U']];
  for (const [title, key, mark] of sections) {
    const paths = lists[key];
    if (!paths.length) continue;
    const section = el('div', 'scm-list');
    section.dataset.list = key;
    section.append(el('div', 'kicker', `${title} · ${paths.length}`));
    for (const p of paths.slice(0, SCM_PATHS_SHOWN)) {
      const item = el('div', 'scm-path');
      item.tabIndex = 0;
      item.setAttribute('role', 'button');
      item.title = 'View patch';
      if (key === 'conflicted') item.dataset.style = 'err';
      item.append(el('span', 'mark', mark), el('span', 'path', p));
      item.addEventListener('click', () => requestFileDiff(p));
      item.addEventListener('keydown', (e) => { if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); requestFileDiff(p); } });
      section.append(item);
    }
    box.append(section);
  }
  if (!changed) box.append(el('p', 'dim', 'Working tree clean. When an agent or editor changes files, they show up here.'));
}

// ---- Background tasks ----

function jobElapsed(job) {
  const elapsed = Number(job.elapsed_secs) || 0;
  const started = Number(job.started_unix_ms) || 0;
  if (job.running === true && started > 0) return Math.max(elapsed, Math.floor((Date.now() - started) / 1000));
  return elapsed;
}
function fmtElapsed(secs) {
  if (secs < 60) return secs + 's';
  if (secs < 3600) return Math.floor(secs / 60) + 'm';
  return `${Math.floor(secs / 3600)}h ${Math.floor((secs % 3600) / 60)}m`;
}
const runningJobs = () => state.bgJobs.filter((j) => j.running === true);
function bgJobsRunning() { return runningJobs().length; }
function bgJobsAwaitActiveSession() { return runningJobs().some((j) => j.awaits_active_session === true); }
function bgJobLabel() {
  const jobs = runningJobs();
  if (!jobs.length) return '';
  return short(str(jobs[0].command) || 'task', 36) + (jobs.length > 1 ? ' +' + (jobs.length - 1) : '');
}
const jobEnd = (job) => (Number.isInteger(job.exit) ? 'exit ' + job.exit : 'done');

function killBgJob(id) {
  if (!id) return false;
  if (!send({ type: 'KillBgJob', data: { id } })) { meta('err', 'stop not sent · phone is offline'); return false; }
  meta('', 'stopping task · desk notified');
  return true;
}

function paintTasksButton() {
  const b = $('deck-tasks');
  const n = bgJobsRunning();
  b.hidden = n === 0;
  b.querySelector('.badge').textContent = String(n);
  b.title = n === 1 ? '1 background task running' : `${n} background tasks running`;
  b.setAttribute('aria-label', b.title);
  if (!n) closePeek('tasks');
}

function toggleTaskPeek() {
  if (peekOpen('tasks')) { closePeek('tasks'); return; }
  openPeek('tasks', $('deck-tasks'), fillTaskPeek);
  syncTaskClock();
}

function jobRow(job, drawer) {
  const row = el('div', 'job-row');
  const running = job.running === true;
  const dot = el('span', 'dot', drawer ? (running ? '●' : '○') : '');
  dot.dataset.running = running ? '1' : '0';
  const command = el('span', 'command', str(job.command) || 'task');
  command.title = str(job.command);
  row.append(dot, command);
  if (drawer && str(job.readiness)) row.append(el('span', 'pill', str(job.readiness) + (running ? ' · ' : '')));
  const time = el('span', 'time', running ? fmtElapsed(jobElapsed(job)) : jobEnd(job));
  if (running && drawer) time.dataset.style = 'warn';
  row.append(time);
  if (running) row.append(button('Stop', () => killBgJob(job.id), 'stop'));
  return row;
}

function fillTaskPeek(node) {
  const n = bgJobsRunning();
  node.append(el('div', 'speech-head', n ? 'TASKS · ' + n : 'TASKS · idle'));
  if (!state.bgJobs.length) node.append(el('div', 'dim', 'No background tasks on the desk.'));
  for (const job of state.bgJobs) node.append(jobRow(job, false));
}

function openTasks() { openSide('tasks', renderTasks); syncTaskClock(); }
function closeTasks() { if (mn.drawerKind === 'tasks') closeDrawer(); }

function renderTasks(box) {
  box.append(sideHead('Tasks', closeTasks));
  const n = bgJobsRunning();
  box.append(el('b', '', n ? n + ' running' : 'Idle'), el('p', 'dim', 'Background cargo, tests, and dev servers parked on the desk.'));
  if (!state.bgJobs.length) {
    box.append(el('p', 'dim', 'No background tasks. When the agent parks on cargo, tests, or a dev server, they show up here — same list as desktop TASKS.'));
  }
  for (const job of state.bgJobs) box.append(jobRow(job, true));
}

// The times count up while a task panel is open and a job runs.
function syncTaskClock() {
  const wanted = (peekOpen('tasks') || mn.drawerKind === 'tasks') && bgJobsRunning() > 0;
  if (wanted && !pn.taskClock) {
    pn.taskClock = setInterval(() => {
      if (!(peekOpen('tasks') || mn.drawerKind === 'tasks') || !bgJobsRunning()) { clearInterval(pn.taskClock); pn.taskClock = 0; return; }
      refillPeek('tasks');
      repaintSide('tasks');
    }, TASK_CLOCK_MS);
  } else if (!wanted && pn.taskClock) {
    clearInterval(pn.taskClock);
    pn.taskClock = 0;
  }
}

function applyBgJobs(list) {
  const before = bgJobsRunning();
  state.bgJobs = (Array.isArray(list) ? list : []).filter(isObject);
  const label = bgJobLabel();
  if (bgJobsAwaitActiveSession()) {
    focus.awaitingResync = false;
    if (!view.running) {
      setFocusActivity('Background task · ' + (label || 'working'));
      setPhase('waiting', label || 'background task running');
    }
  } else if (!view.running && state.phase === 'waiting') {
    clearFocusActivity();
    setPhase('idle', 'no active run');
  }
  const jobs = runningJobs();
  if (!focusMode() && jobs.length > before) {
    const command = short(str(jobs[0].command) || 'task', 48);
    meta('', jobs.length === 1 ? '◌ background · ' + command : `◌ ${jobs.length} background tasks · ${command}`);
  }
  paintTasksButton();
  refillPeek('tasks');
  repaintSide('tasks');
  syncTaskClock();
  paintActivity();
}

// ---- Capabilities ----

function openMcpHub(tab) {
  if (tab === 'mcp' || tab === 'skills' || tab === 'secrets') state.capTab = tab;
  closeSecretDlg();
  if (panelOpen('mcp')) repaintPanel('mcp'); else openPanel('mcp', 'Capabilities', renderMcpHub);
  send({ type: 'GetMcpHub' });
}

function hubParts() {
  const hub = isObject(state.mcpHub) ? state.mcpHub : {};
  return {
    servers: Array.isArray(hub.servers) ? hub.servers.filter(isObject) : [],
    secrets: Array.isArray(hub.secrets) ? hub.secrets.filter(isObject) : [],
    error: str(hub.error),
  };
}

function renderMcpHub(body) {
  if (!body) { repaintPanel('mcp'); return; }
  const { servers, secrets, error } = hubParts();
  const tabs = el('div', 'tabs');
  for (const [key, label] of [['mcp', 'MCP'], ['skills', 'Skills'], ['secrets', 'Secrets']]) {
    const t = button(label, () => openMcpHub(key), 'tab');
    t.setAttribute('aria-pressed', state.capTab === key ? 'true' : 'false');
    t.dataset.tab = key;
    tabs.append(t);
  }
  body.append(tabs);
  if (error) body.append(el('div', 'card hub-error', error));
  if (state.capTab === 'skills') {
    const skills = (state.slashCatalog || []).filter((e) => e.kind === 'skill');
    body.append(el('b', '', 'Skills · ' + skills.length), el('p', 'dim', 'Ask the desk agent to add a skill. The phone only lists them.'));
    if (!skills.length) body.append(el('p', 'dim', 'No skills installed yet.'));
    for (const s of skills) {
      const row = el('div', 'cap-row');
      row.append(el('b', '', '/' + (s.trigger.replace(/^\//, '') || 'skill')), el('div', 'dim', s.desc));
      body.append(row);
    }
    return;
  }
  if (state.capTab === 'secrets') {
    body.append(el('b', '', 'Secrets · ' + secrets.length),
      el('p', 'dim', 'Values stay on the desk. Tap a secret to update it. The phone never reads a key back.'));
    for (const s of secrets) {
      const b = button('', () => openSecretDlg(str(s.name) || 'secret'), 'cap-secret');
      b.append(el('b', '', str(s.name) || 'secret'), el('span', 'dim', s.set === true ? 'Set on desk · tap to update' : 'Missing · tap to set'));
      body.append(b);
    }
    body.append(button('Add secret', () => openSecretDlg(''), 'primary'));
    return;
  }
  body.append(el('b', '', 'MCP · ' + servers.length), el('p', 'dim', 'Ask the desk agent to add a server. This list is watch-only.'));
  if (!servers.length) body.append(el('p', 'dim', 'No MCP servers in this project yet.'));
  for (const s of servers) {
    const row = el('div', 'cap-row');
    row.append(el('b', '', (str(s.name) || 'server') + (s.enabled === false ? ' · off' : '')),
      el('div', 'dim', str(s.transport) + ' · ' + str(s.detail)));
    const missing = Array.isArray(s.missing) ? s.missing.filter((m) => typeof m === 'string') : [];
    const refs = Array.isArray(s.secret_refs) ? s.secret_refs : [];
    if (missing.length) row.append(button('Needs secret: ' + missing.join(', '), () => openMcpHub('secrets'), 'warn'));
    else if (refs.length) row.append(el('div', 'dim', 'Secrets set'));
    body.append(row);
  }
}

// The value goes to the desk and nowhere else: the field asks the browser
// not to remember it and is emptied whenever the dialog closes.
function openSecretDlg(name) {
  closeSecretDlg();
  const back = el('div', 'sheet-back secret-back');
  const dlg = el('div', 'sheet secret-dialog');
  dlg.setAttribute('role', 'dialog');
  const existing = !!name;
  const head = el('div', 'panel-head');
  head.append(el('h2', '', existing ? 'Update ' + name : 'Add a secret'), button('×', closeSecretDlg, 'close'));
  dlg.append(head);
  let nameField = null;
  if (existing) {
    dlg.append(el('p', 'dim', 'Paste a new key. The old value never leaves the desk.'));
  } else {
    nameField = el('input', 'secret-name');
    nameField.placeholder = 'Name (openai_api_key)';
    nameField.autocomplete = 'off';
    nameField.spellcheck = false;
    dlg.append(nameField);
  }
  const value = el('input', 'secret-value');
  value.type = 'password';
  value.autocomplete = 'new-password';
  value.spellcheck = false;
  value.placeholder = existing ? 'New key' : 'Secret value';
  const save = button(existing ? 'Update key' : 'Save secret', () => {
    const wanted = existing ? name : nameField.value.trim();
    if (!wanted || !value.value) return;
    if (!send({ type: 'SetMcpSecret', data: { name: wanted, value: value.value } })) return;
    closeSecretDlg();
    meta('', 'secret sent to desk · ' + wanted);
  }, 'primary');
  const row = el('div', 'buttons');
  row.append(save, button('Cancel', closeSecretDlg));
  dlg.append(value, row);
  back.append(dlg);
  back.addEventListener('click', (e) => { if (e.target === back) closeSecretDlg(); });
  dlg.addEventListener('click', (e) => e.stopPropagation());
  document.body.append(back);
  pn.secret = { back, value };
  setTimeout(() => {
    if (pn.secret && pn.secret.back === back && !dlg.contains(document.activeElement)) (nameField || value).focus();
  }, SECRET_FOCUS_MS);
}
function closeSecretDlg() {
  if (!pn.secret) return;
  pn.secret.value.value = '';
  pn.secret.back.remove();
  pn.secret = null;
}

// ---- Events ----

const screensBeforePanels = screens.event;
screens.event = (type, data) => {
  screensBeforePanels(type, data);
  switch (type) {
    case 'Queue': repaintPanel('queue'); break;
    case 'Draft': applyDraft(data); break;
    case 'SourceControl': applySourceControl(data); break;
    case 'BgJobs': applyBgJobs(data); break;
    case 'McpHub': state.mcpHub = isObject(data) ? data : null; repaintPanel('mcp'); break;
    case 'SlashCatalog': if (state.capTab === 'skills') repaintPanel('mcp'); break;
    default: break;
  }
};

const resetBeforePanels = screens.reset;
screens.reset = () => {
  resetBeforePanels();
  clearSourceControlSync();
  state.sourceControlCommitMsg = '';
  state.queue = { paused: true, running: [], drafts: [] };
  paintHeaderSync();
  paintTasksButton();
  repaintSide('scm');
  repaintSide('tasks');
  updateComposer();
};

Object.assign(screens, { openSourceControl, openMcpHub: () => openMcpHub(), openQueueManager, openTasks });

// ---- Wiring ----

$('queue-btn').addEventListener('click', (e) => { e.stopPropagation(); openQueueManager(); });
$('sync-chip').addEventListener('click', (e) => { e.stopPropagation(); startHeaderSync(); });
$('deck-tasks').addEventListener('click', (e) => { e.stopPropagation(); toggleTaskPeek(); });
paintHeaderSync();
paintTasksButton();
paintStatusLine();

// The home-screen shortcuts: the queue, or a new draft over it.
if (params.get('go') === 'queue' || params.get('go') === 'draft') {
  const go = params.get('go');
  setTimeout(() => {
    openQueueManager();
    if (go === 'draft') openDraftEditor(null);
  }, GO_DELAY_MS);
}
