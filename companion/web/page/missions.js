
// ---- Missions on the board: status words, their order and campaigns ----

const lower = (v) => String(v ?? '').toLowerCase();
const textOf = (v) => (typeof v === 'string' ? v : '');

// ---- Mission status words ----

function statusLive(status) {
  const s = lower(status);
  return /in.?progress/.test(s) || s === 'running' || s.includes('claimed');
}
function statusNeedsAttention(status) { return /block|fail|stuck|paused/.test(lower(status)); }
function statusDone(status) { return /done|complete/.test(lower(status)); }
function statusDoneCard(status) { return /done|complete|finished|closed|verified/.test(lower(status)); }
function statusBlocked(status) { return /block|fail/.test(lower(status)); }
const statusWords = (status, empty) => (textOf(status) ? textOf(status).replace(/[-_]/g, ' ') : empty);

function statusDot(status) {
  const s = lower(status);
  if (/done|complete/.test(s)) return { kind: 'ok', color: '#3fae5a' };
  if (/progress|review|claimed|assigned/.test(s)) return { kind: 'pending', color: '#d8a200' };
  if (/block|fail/.test(s)) return { kind: 'err', color: '#d05757' };
  return { kind: 'reason', color: '#82868e' };
}

// A board entry as the page reads it: text fields default to "", the
// dependencies to the distinct ids that are no self-reference.
function boardEntry(raw) {
  const id = textOf(raw.id);
  const deps = Array.isArray(raw.deps) ? [...new Set(raw.deps.filter((d) => typeof d === 'string' && d && d !== id))] : [];
  return { id, title: textOf(raw.title), status: textOf(raw.status), deps, agent: textOf(raw.agent), campaign: textOf(raw.campaign),
    campaign_title: textOf(raw.campaign_title) };
}

// Kahn's order: dependencies on missions outside the list are ignored;
// missions caught in a cycle follow the others in list order.
function topoSort(missions) {
  const list = Array.isArray(missions) ? missions : [];
  const known = new Set(list.map((m) => m.id));
  const waiting = list.map((m) => (m.deps || []).filter((d) => known.has(d) && d !== m.id).length);
  const dependents = new Map();
  list.forEach((m, i) => {
    for (const d of new Set(m.deps || [])) {
      if (!known.has(d) || d === m.id) continue;
      if (!dependents.has(d)) dependents.set(d, []);
      dependents.get(d).push(i);
    }
  });
  const placed = new Array(list.length).fill(false);
  const placedIds = new Set();
  const queue = [];
  list.forEach((m, i) => { if (waiting[i] === 0) queue.push(i); });
  const out = [];
  for (let head = 0; head < queue.length; head += 1) {
    const i = queue[head];
    placed[i] = true;
    out.push(list[i]);
    const id = list[i].id;
    if (placedIds.has(id)) continue;
    placedIds.add(id);
    for (const j of dependents.get(id) || []) {
      waiting[j] -= 1;
      if (waiting[j] === 0) queue.push(j);
    }
  }
  list.forEach((m, i) => { if (!placed[i]) out.push(m); });
  return out;
}

// The board's campaigns, in order of first appearance.
function campaignGroups(board) {
  const groups = new Map();
  for (const m of board) {
    if (!m.campaign) continue;
    if (!groups.has(m.campaign)) groups.set(m.campaign, { id: m.campaign, title: '', missions: [] });
    const g = groups.get(m.campaign);
    g.missions.push(m);
    if (m.campaign_title) g.title = m.campaign_title;
  }
  return [...groups.values()].map((g) => {
    const missions = topoSort(g.missions);
    const done = missions.filter((m) => statusDone(m.status)).length;
    const live = missions.filter((m) => statusLive(m.status)).length;
    const attention = missions.filter((m) => statusNeedsAttention(m.status)).length;
    const kind = attention ? 'blocked' : live ? 'running' : done === missions.length ? 'review' : 'ready';
    const focusMission = missions.find((m) => statusNeedsAttention(m.status)) || missions.find((m) => statusLive(m.status))
      || missions.find((m) => !statusDone(m.status)) || missions[0];
    return { id: g.id, title: g.title || g.id, missions, done, live, attention, kind, focus: focusMission };
  });
}

