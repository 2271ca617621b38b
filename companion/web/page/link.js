
// ---- Storage and the page's address ----

// Preference reads and writes never fail the page: a storage that throws
// (private mode, a full quota, a blocked origin) reads as the default.
function prefGet(key, fallback = null) {
  try {
    const value = window.localStorage.getItem(key);
    return value === null ? fallback : value;
  } catch { return fallback; }
}
function prefSet(key, value) {
  try {
    if (value === null || value === undefined) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch { /* kept in memory only */ }
}

const params = new URLSearchParams(location.search);
// A phone enrolled with the managed relay links through its room "cloud"
// from then on, whatever its address says.
const storedPhoneToken = prefGet('vessarin_cloud_phone_token', '');
const link = {
  pair: params.get('pair') || '',
  relayTicket: params.get('relay_ticket') || '',
  room: params.get('room') || (params.get('relay_ticket') || storedPhoneToken ? 'cloud' : ''),
  key: params.get('key') || '',
};
if (params.get('host')) prefSet('vessarin_install_host', params.get('host'));
const installHost = () => prefGet('vessarin_install_host', '');

// Only an https origin is used as the cloud service.
function httpsOrigin(text) {
  try {
    const url = new URL(String(text || ''));
    return url.protocol === 'https:' ? url.origin : '';
  } catch { return ''; }
}

const state = {
  transport: link.room ? 'relay' : 'direct',
  phase: 'connecting',
  phaseDetail: 'connecting…',
  token: prefGet('halvicor_token', ''),
  cloudApi: httpsOrigin(prefGet('vessarin_cloud_api', '') || params.get('cloud_api') || ''),
  phoneToken: storedPhoneToken,
  enrolledFromTicket: false,
  handedOff: false,
  enrollmentEnded: false,
  everOpened: false,
  deskLive: false,
  retries: 0,
  lastFrameAt: 0,
  needResync: true,
  keepTranscript: false,
  catchingUp: false,
  vapidKey: '',
  project: '',
  projects: [],
  activeRoot: '',
  sessions: [],
  activeSeq: null,
  roster: [],
  activeAgent: null,
  agent: 'Lead',
};
const relayMode = () => !!link.room || !!link.relayTicket || !!state.phoneToken;

function installQuery() {
  let query = link.room || link.relayTicket ? '?via=relay' : '?via=tailscale';
  // Encoded as the desk writes its own install links (a space as "+").
  if (installHost()) query += '&' + new URLSearchParams({ host: installHost() }).toString();
  return query;
}

// ---- The roster ----

const FALLBACK_ROSTER = [
  { id: 'agt_lead', displayName: 'Lead', class: 'engineer', color: '#5ad1e6', sigil: '⚙', runs: 0 },
  { id: 'agt_architect', displayName: 'Architect', class: 'architect', color: '#9d8cff', sigil: '◈', runs: 0 },
  { id: 'agt_reviewer', displayName: 'Reviewer', class: 'auditor', color: '#39d98a', sigil: '✓', runs: 0 },
  { id: 'agt_scribe', displayName: 'Scribe', class: 'scribe', color: '#ffb454', sigil: '✎', runs: 0 },
  { id: 'agt_scout', displayName: 'Scout', class: 'scout', color: '#e06ad1', sigil: '➳', runs: 0 },
];

// A portrait of the desk's roster: the device token rides in the query, as
// an image element cannot send headers. Other addresses stay as they are.
function portraitUrl(url) {
  const text = String(url || '');
  if (!text.startsWith('/avatar/') || !state.token) return text;
  return text + (text.includes('?') ? '&' : '?') + 'token=' + encodeURIComponent(state.token);
}
const avatarUrl = (agentId) => portraitUrl('/avatar/' + encodeURIComponent(agentId));

async function loadRoster() {
  let fetched = null;
  if (!relayMode()) {
    try {
      const headers = state.token ? { Authorization: 'Bearer ' + state.token } : {};
      const reply = await fetch('/roster', { cache: 'no-store', headers });
      if (reply.ok) {
        const body = await reply.json();
        if (body && Array.isArray(body.agents) && body.agents.length) fetched = body.agents;
      }
    } catch { /* the fallback roster */ }
  }
  state.roster = fetched || FALLBACK_ROSTER.map((a) => ({ ...a }));
  const name = state.agent.toLowerCase();
  const matches = (a) => String(a.id || '').toLowerCase() === name || String(a.displayName || '').toLowerCase() === name;
  state.activeAgent = state.roster.find(matches)
    || FALLBACK_ROSTER.find((a) => a.displayName.toLowerCase() === name || a.class === name)
    || (fetched ? fetched[0] : null);
}

// ---- Pairing ----

async function ensurePaired() {
  if (!link.pair) return;
  const code = link.pair;
  link.pair = '';
  setIndicator('pairing');
  setPhase('pairing', 'redeeming pairing code');
  let reply;
  try {
    reply = await fetch('/pair', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ code, name: navigator.platform || 'phone' }),
    });
  } catch {
    card('pair', '⚠', 'cannot reach Vessarin to pair', 'network',
      'Open this page from the Tailscale HTTPS URL or the relay link shown in Vessarin, then scan a fresh pairing QR.');
    setPhase('pair failed', 'pairing network error');
    return;
  }
  if (!reply.ok) {
    card('pair', '⚠', 'pairing failed', String(reply.status), reply.status === 401
      ? 'Pairing code is invalid, expired, or already used. Generate a fresh QR in Vessarin.'
      : 'Pairing failed on the desktop.');
    setPhase('pair failed', 'pairing failed');
    return;
  }
  let token = '';
  try { token = String((await reply.json()).token || ''); } catch { /* no token */ }
  if (!token) {
    card('pair', '⚠', 'pairing failed', String(reply.status), 'Pairing failed on the desktop.');
    setPhase('pair failed', 'pairing failed');
    return;
  }
  state.token = token;
  history.replaceState(null, '', location.pathname);
  setIndicator('paired');
  meta('end', 'paired · this phone is trusted by Vessarin');
  setPhase('paired', 'device paired');
  // The one storage write that is not guarded: a phone that cannot keep its
  // token must hear about it rather than pair again on every load.
  window.localStorage.setItem('halvicor_token', token);
}

// ---- The managed relay ----

const RELAY_TICKET_PREFIX = 'vrt_';
const ENDED_CODES = new Set(['phone_not_enrolled', 'phone_revoked', 'phone_session_expired']);
const ENROLLMENT_ENDED_TEXT = 'This phone is no longer enrolled. Scan a new phone link in Vessarin.';

function validTicket(ticket) {
  return typeof ticket === 'string' && ticket.startsWith(RELAY_TICKET_PREFIX) && ticket.length > 40;
}

class CloudError extends Error {
  constructor(message, code) { super(message); this.code = code; }
}

async function cloudPost(path, body, bearer) {
  if (!state.cloudApi) {
    throw new CloudError('This phone link is missing its Vessarin Cloud address. Create a new phone link in Vessarin.', 'no_cloud_api');
  }
  const headers = { 'Content-Type': 'application/json' };
  if (bearer) headers.Authorization = 'Bearer ' + bearer;
  const reply = await fetch(state.cloudApi + path, { method: 'POST', headers, body: JSON.stringify(body), cache: 'no-store' });
  let data = null;
  try { data = await reply.json(); } catch { /* no JSON */ }
  if (!reply.ok) {
    throw new CloudError((data && typeof data.message === 'string' && data.message) || 'Vessarin Cloud could not connect this phone.',
      (data && typeof data.error === 'string' && data.error) || String(reply.status));
  }
  return data || {};
}

async function enrollManagedPhone() {
  setStatus('work', 'Securing this phone with Vessarin Cloud...');
  const label = String(navigator.userAgent || '').slice(0, 96) || 'Phone';
  const reply = await cloudPost('/v1/relay/phone/enroll', { ticket: link.relayTicket, device_label: label });
  if (!validTicket(reply.relay_ticket) || typeof reply.phone_token !== 'string' || reply.phone_token.length < 40) {
    throw new CloudError('Vessarin Cloud returned an invalid phone enrollment.', 'invalid_enrollment');
  }
  state.phoneToken = reply.phone_token;
  prefSet('vessarin_cloud_phone_token', reply.phone_token);
  prefSet('vessarin_cloud_api', state.cloudApi);
  link.relayTicket = '';
  link.room = 'cloud';
  state.enrolledFromTicket = true;
  history.replaceState(null, '', location.pathname + installQuery());
  return reply.relay_ticket;
}

// One session request at a time: a caller that comes while one is in flight
// shares its answer.
let ticketInFlight = null;
function freshManagedTicket() {
  if (!ticketInFlight) {
    ticketInFlight = (async () => {
      try {
        const reply = await cloudPost('/v1/relay/phone/session', {}, state.phoneToken);
        if (!validTicket(reply.relay_ticket)) throw new CloudError('Vessarin Cloud returned an invalid relay ticket.', 'invalid_ticket');
        return reply.relay_ticket;
      } finally { ticketInFlight = null; }
    })();
  }
  return ticketInFlight;
}

function forgetEnrollment() {
  state.phoneToken = '';
  state.cloudApi = '';
  prefSet('vessarin_cloud_phone_token', null);
  prefSet('vessarin_cloud_api', null);
}

function showEnrollmentEnded() {
  state.enrollmentEnded = true;
  setStatus('offline', ENROLLMENT_ENDED_TEXT);
  setPhase('offline', 'phone enrollment required');
}

async function checkManagedEnrollment() {
  if (!state.phoneToken) return;
  try { await freshManagedTicket(); } catch (error) {
    if (!ENDED_CODES.has(error.code)) return;
    stopLinkWatch();
    forgetEnrollment();
    const socket = conn.socket;
    conn.seq += 1;
    if (socket) { detach(socket); try { socket.close(4000, 'enrollment ended'); } catch { /* closed */ } }
    conn.socket = null;
    showEnrollmentEnded();
  }
}
