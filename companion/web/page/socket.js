
// ---- The live link: one socket, single flight ----

const PING_MS = 15000;
const SILENCE_MS = 28000;
const ENROLLMENT_CHECK_MS = 20000;
const CONNECT_TIMEOUT_MS = 8000;
const CONNECT_TIMEOUT_RETRY_MS = 1200;
const OFFLINE_RETRY_MS = 2500;
const MANAGED_RETRY_MS = 6000;
const WAITING_MS = 4000;
const NO_DESK_CLOSE_MS = 12000;
const FOREGROUND_DEBOUNCE_MS = 750;

// Every handler and timer of a socket carries the sequence number it was
// made under and does nothing once a newer socket exists.
const conn = { seq: 0, socket: null, retryTimer: 0, connectTimer: 0, waitTimer: 0, noDeskTimer: 0, pingTimer: 0,
  enrollTimer: 0, lastForeground: -Infinity };

function socketBusy() {
  const s = conn.socket;
  return !!s && (s.readyState === WebSocket.CONNECTING || s.readyState === WebSocket.OPEN);
}
function socketOpen() { return !!conn.socket && conn.socket.readyState === WebSocket.OPEN; }

// Writes one frame when the socket is open; nothing is ever queued.
function send(frame) {
  if (!socketOpen()) return false;
  try { conn.socket.send(JSON.stringify(frame)); } catch { return false; }
  // The replay shows this prompt again when the desk has not recorded it yet.
  if (frame.type === 'Prompt' && frame.data && typeof frame.data.text === 'string') view.lastLocalPrompt = frame.data.text;
  return true;
}

function detach(socket) { socket.onopen = socket.onclose = socket.onerror = socket.onmessage = null; }

function clearSocketTimers() {
  for (const name of ['connectTimer', 'waitTimer', 'noDeskTimer']) { clearTimeout(conn[name]); conn[name] = 0; }
}
function stopLinkWatch() {
  clearInterval(conn.pingTimer);
  clearInterval(conn.enrollTimer);
  conn.pingTimer = conn.enrollTimer = 0;
}
function scheduleRetry(ms) {
  clearTimeout(conn.retryTimer);
  conn.retryTimer = setTimeout(() => { conn.retryTimer = 0; connect(); }, ms);
}

function startLinkWatch(seq) {
  stopLinkWatch();
  state.lastFrameAt = Date.now();
  conn.pingTimer = setInterval(() => {
    if (seq !== conn.seq || !socketOpen()) return;
    send({ type: 'Ping' });
    if (Date.now() - state.lastFrameAt > SILENCE_MS) conn.socket.close();
  }, PING_MS);
  if (state.phoneToken) {
    conn.enrollTimer = setInterval(() => {
      if (seq === conn.seq && socketOpen()) checkManagedEnrollment();
    }, ENROLLMENT_CHECK_MS);
  }
}

function startLiveLink() {
  if (socketBusy()) return;
  if (link.room || state.phoneToken) { connect(); return; }
  ensurePaired().catch(() => {}).then(() => { if (!socketBusy()) connect(); });
}

function reconnectNow() {
  state.handedOff = false;
  state.retries = 0;
  connect();
}

async function connect() {
  if (state.handedOff || state.enrollmentEnded) return;
  stopLinkWatch();
  clearTimeout(conn.retryTimer);
  conn.retryTimer = 0;
  const seq = ++conn.seq;
  clearSocketTimers();
  if (conn.socket) {
    const old = conn.socket;
    detach(old);
    try { old.close(); } catch { /* already closed */ }
    conn.socket = null;
  }
  if (navigator.onLine === false) {
    setIndicator('offline');
    setStatus('offline', 'Phone is offline. The cached app shell is open — live events resume when the network returns.');
    setPhase('offline', 'phone offline');
    scheduleRetry(OFFLINE_RETRY_MS);
    return;
  }
  setStatus('work', state.everOpened ? 'Live link dropped · reconnecting to Vessarin…' : 'Opening live link to Vessarin…');
  let ticket = '';
  if (link.relayTicket || state.phoneToken) {
    try {
      ticket = link.relayTicket ? await enrollManagedPhone() : await freshManagedTicket();
    } catch (error) {
      if (seq !== conn.seq) return;
      if (ENDED_CODES.has(error.code)) {
        forgetEnrollment();
        showEnrollmentEnded();
        return;
      }
      setStatus('offline', error.message);
      setPhase('offline', 'desktop relay unavailable');
      if (state.phoneToken) scheduleRetry(MANAGED_RETRY_MS);
      return;
    }
    if (seq !== conn.seq) return;
  }
  let path;
  if (ticket) path = '/relay/cloud/phone?ticket=' + encodeURIComponent(ticket);
  else if (link.room) path = '/relay/phone/' + encodeURIComponent(link.room) + (link.key ? '?key=' + encodeURIComponent(link.key) : '');
  else path = '/watch' + (state.token ? '?token=' + encodeURIComponent(state.token) : '');
  let socket;
  try {
    socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + path);
  } catch {
    // A socket the browser refuses to make fails like one that closed.
    socketClosed();
    return;
  }
  conn.socket = socket;
  conn.connectTimer = setTimeout(() => {
    if (seq !== conn.seq || socket.readyState !== WebSocket.CONNECTING) return;
    detach(socket);
    try { socket.close(); } catch { /* gone */ }
    scheduleRetry(CONNECT_TIMEOUT_RETRY_MS);
  }, CONNECT_TIMEOUT_MS);
  socket.onopen = () => { if (seq === conn.seq) socketOpened(seq); };
  socket.onclose = () => { if (seq === conn.seq) socketClosed(); };
  socket.onmessage = (e) => { if (seq === conn.seq) incoming(e.data); };
}

function socketOpened(seq) {
  clearTimeout(conn.connectTimer);
  startLinkWatch(seq);
  if (new URLSearchParams(location.search).has('relay_ticket')) history.replaceState(null, '', location.pathname + installQuery());
  state.everOpened = true;
  state.retries = 0;
  removeFailureCards();
  state.needResync = true;
  state.keepTranscript = false;
  view.restartNoticeShown = false;
  state.deskLive = false;
  invalidateFocusRun();
  markIdle();
  view.stopPending = false;
  updateComposer();
  setIndicatorOpen(true);
  send({ type: 'Resync' });
  setIndicator('linking');
  setStatus('work', state.transport === 'relay' ? 'Linked to relay · waiting for the desktop…' : 'Opening live link to Vessarin…');
  setPhase('linking', 'waiting for desktop');
  conn.waitTimer = setTimeout(() => {
    if (seq !== conn.seq || state.deskLive) return;
    setStatus('work', state.transport === 'relay' ? 'Desktop is not on this relay yet. Keep Vessarin open on the computer.'
      : 'Waiting for Vessarin to answer…');
  }, WAITING_MS);
  conn.noDeskTimer = setTimeout(() => {
    if (seq !== conn.seq || state.deskLive || !socketOpen()) return;
    conn.socket.close();
  }, NO_DESK_CLOSE_MS);
  checkShellVersion();
  if (pushEnabled()) subscribePush(true);
}

// Left-overs of failed attempts and events this page could not show.
function removeFailureCards() {
  document.querySelectorAll('#transcript [data-kind="err"], #transcript [data-unhandled]').forEach((n) => n.remove());
  paintHint();
}

function connectionHelp() {
  if (state.phoneToken) return 'Vessarin desktop is unavailable. Keep this phone open and it will reconnect when the desktop returns.';
  if (link.relayTicket) return 'This managed relay pairing link expired or was already used. Generate a fresh phone link in Vessarin.';
  if (link.room && link.key) {
    return 'Relay connection closed. Check that Vessarin is open, the desktop relay URL still matches this relay, and the room/key link was copied completely.';
  }
  if (link.room) return 'Relay link is missing its access key. Re-scan the relay QR from Vessarin.';
  if (!state.token) return 'Vessarin may require pairing. In Vessarin, open Connect a phone, generate a pairing QR, and scan it with this phone.';
  return 'Could not reach the desktop. Check Tailscale Serve, that Vessarin is running, and that this device has not been revoked.';
}

function socketClosed() {
  clearSocketTimers();
  stopLinkWatch();
  conn.socket = null;
  state.deskLive = false;
  invalidateFocusRun();
  markIdle();
  hangUpCodec('closed');
  setIndicatorOpen(false);
  // A socket that closes because the network went away is no failed link:
  // the phone says it is offline, and the retry waits for the network.
  if (navigator.onLine === false) {
    showPhoneOffline();
    scheduleRetry(OFFLINE_RETRY_MS);
    return;
  }
  setIndicator('retry');
  state.retries += 1;
  const firstFailure = !state.everOpened && state.retries === 1;
  if (firstFailure) card('err', '⚠', 'connection blocked or unavailable', state.transport, connectionHelp());
  if (state.retries === 4) meta('err', connectionHelp());
  const delay = Math.min(1000 + 750 * state.retries, 6000);
  if (firstFailure) {
    setStatus('work', 'Live link is unavailable · tap to retry');
    setPhase('reconnecting', 'waiting for setup');
  } else {
    setStatus('work', `Live link closed · retrying in ${Math.round(delay / 1000)}s. Commands are held on the phone until reconnected.`);
    setPhase('reconnecting', 'reconnecting…');
  }
  scheduleRetry(delay);
}

// The first desktop frame on a socket.
function deskIsLive() {
  if (state.deskLive) return;
  state.deskLive = true;
  clearTimeout(conn.waitTimer);
  setIndicator('live');
  setStatus(null);
  if (state.enrolledFromTicket) {
    state.enrolledFromTicket = false;
    showSheet('Vessarin Cloud relay', 'Phone connected',
      'This phone is securely enrolled and connected to your desktop. Install Vessarin Codec from your browser menu. The installed app stays signed in and reconnects automatically whenever this desktop is available.',
      [['Continue in browser', null]]);
  }
}

function incoming(text) {
  state.lastFrameAt = Date.now();
  let message;
  try { message = JSON.parse(text); } catch { return; }
  if (!message || typeof message !== 'object') return;
  if (message.type === 'Hello') {
    deskIsLive();
    const hello = message.data && typeof message.data === 'object' ? message.data : message;
    if (typeof hello.vapid === 'string' && hello.vapid) {
      state.vapidKey = hello.vapid;
      if (pushEnabled()) subscribePush(true);
    }
    if (typeof hello.project === 'string' && hello.project) state.project = hello.project;
    if (!state.activeRoot) {
      setTitle(state.project ? 'Codec · ' + state.project : 'Vessarin Codec');
      setPhase('live', state.project ? 'project · ' + state.project : 'protocol ' + (hello.protocol ?? ''));
    }
  } else if (message.type === 'Event') {
    deskIsLive();
    if (message.data && typeof message.data === 'object') render(message.data);
  }
}

// ---- The browser's own events ----

function showPhoneOffline() {
  setStatus('offline', 'Phone is offline. Live events, answers, steer, prompt, and stop commands cannot reach Vessarin yet.');
  setIndicator('offline');
  setPhase('offline', 'phone offline');
}

window.addEventListener('offline', showPhoneOffline);
window.addEventListener('online', () => {
  setStatus('work', 'Network returned · reconnecting to Vessarin…');
  connect();
});

function resyncAfterForeground() {
  if (document.visibilityState === 'hidden') return;
  const now = Date.now();
  if (now - conn.lastForeground < FOREGROUND_DEBOUNCE_MS) return;
  conn.lastForeground = now;
  checkShellVersion();
  if (state.handedOff) return;
  if (socketOpen() && state.deskLive) {
    invalidateFocusRun();
    markIdle();
    send({ type: 'Resync' });
  } else {
    connect();
  }
}
document.addEventListener('visibilitychange', resyncAfterForeground);
window.addEventListener('pageshow', (e) => { if (e.persisted) resyncAfterForeground(); });
window.addEventListener('focus', resyncAfterForeground);

// A managed phone hands its link to the installed app: the browser tab
// lets the socket go and stays quiet until asked to reconnect.
window.addEventListener('appinstalled', () => {
  if (!state.phoneToken) return;
  state.handedOff = true;
  clearTimeout(conn.retryTimer);
  stopLinkWatch();
  clearSocketTimers();
  const socket = conn.socket;
  conn.seq += 1;
  conn.socket = null;
  if (socket) { detach(socket); try { socket.close(1000, 'Installed Vessarin Codec takes over'); } catch { /* gone */ } }
  setIndicatorOpen(false);
  setIndicator('installed');
  setStatus('live', 'Vessarin Codec is installed. This browser released the live link; open the app from your home screen.');
  setPhase('live', 'installed app ready');
});

$('banner').addEventListener('click', () => { if (!$('banner').hidden) reconnectNow(); });
$('link').addEventListener('click', () => { if ($('link').dataset.state !== 'live') reconnectNow(); });

// ---- The shell version ----

async function checkShellVersion() {
  try {
    const reply = await fetch('/version', { cache: 'no-store' });
    if (!reply.ok) return;
    const body = await reply.json();
    if (body && typeof body.shell === 'string' && body.shell !== SHELL_CACHE_NAME) $('update').hidden = false;
  } catch { /* no pill */ }
}
$('update').addEventListener('click', () => {
  const pill = $('update');
  pill.disabled = true;
  pill.textContent = 'Updating…';
  location.reload();
});
