// Helpers of the link tests: an origin of our own on loopback that serves
// the devserver's page (as a relay serves it at its origin), sockets logged
// from inside the page, and a scripted desk behind page.routeWebSocket.
import http from 'node:http';
import { after, before } from 'node:test';

import { Devserver, launchBrowser, waitFor } from './harness.mjs';

// Serves "/", "/version" and "/sw.js" as the devserver answers them; every
// other path is 404 and a socket upgrade is refused, so an unrouted socket
// fails as a stopped desk does.
// With `hold`, upgrades are taken and never answered: a socket that stays
// connecting, as on a dead route.
export async function pageOrigin(server, { hold = false } = {}) {
  const seen = [];
  const http_server = http.createServer(async (request, response) => {
    seen.push(request.url);
    const url = new URL(request.url, 'http://stand-in');
    if (!['/', '/version', '/sw.js'].includes(url.pathname)) {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not here');
      return;
    }
    try {
      const reply = await fetch(server.address + request.url);
      response.writeHead(reply.status, { 'Content-Type': reply.headers.get('content-type') || 'text/plain' });
      response.end(Buffer.from(await reply.arrayBuffer()));
    } catch {
      response.writeHead(502);
      response.end();
    }
  });
  const held = [];
  http_server.on('upgrade', (_request, socket) => (hold ? held.push(socket) : socket.destroy()));
  await new Promise((resolve) => http_server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${http_server.address().port}`;
  const close = () => {
    held.forEach((socket) => socket.destroy());
    return new Promise((resolve) => http_server.close(resolve));
  };
  return { origin, seen, close };
}

// Every socket the page makes, with the page's clock time of its creation,
// its open and its close (code and reason), and what it sent.
export const SOCKET_LOG = () => {
  const Native = window.WebSocket;
  window.__sockets = [];
  window.WebSocket = class extends Native {
    constructor(url, protocols) {
      super(url, protocols);
      const entry = { url: String(url), at: Date.now(), sent: [] };
      window.__sockets.push(entry);
      this.addEventListener('open', () => { entry.openedAt = Date.now(); });
      this.addEventListener('close', (e) => { entry.closedAt = Date.now(); entry.code = e.code; });
      const send = this.send.bind(this);
      this.send = (data) => { entry.sent.push(String(data)); return send(data); };
      const close = this.close.bind(this);
      this.close = (code, reason) => { entry.closeCall = { code, reason }; return close(code, reason); };
    }
  };
};

// A browser context without service workers (the shell tests cover them),
// its sockets logged.
export async function linkContext(origin) {
  const { browser, context } = await launchBrowser(origin, { serviceWorkers: 'block' });
  await context.addInitScript(SOCKET_LOG);
  return { browser, context };
}

export const sockets = (page) => page.evaluate(() => window.__sockets.map((s) => ({ ...s })));
export const text = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);
export const indicator = (page) => page.evaluate(() => document.getElementById('link').dataset.state);
export const phase = (page) => page.evaluate(() => [state.phase, state.phaseDetail]);

// A scripted desk for one socket path: each connection is kept with what
// the page sent; `hello` says what it sends on connect.
export async function scriptedDesk(page, pattern, { hello = { protocol: 1, transports: ['direct'] }, pong = true } = {}) {
  const desk = { connections: [] };
  await page.routeWebSocket(pattern, (ws) => {
    const connection = { ws, url: ws.url(), received: [], closed: null };
    desk.connections.push(connection);
    ws.onMessage((message) => {
      let frame = null;
      try { frame = JSON.parse(message); } catch { /* kept raw */ }
      connection.received.push(frame ?? message);
      if (pong && frame && frame.type === 'Ping') ws.send('{"type":"Pong"}');
    });
    // A close handler takes over the close: finish it as a desk would.
    ws.onClose((code, reason) => {
      connection.closed = { code, reason };
      ws.close({ code, reason }).catch(() => {});
    });
    if (hello) ws.send(JSON.stringify({ type: 'Hello', data: hello }));
  });
  desk.last = () => desk.connections[desk.connections.length - 1];
  desk.event = (type, data) => desk.last().ws.send(JSON.stringify({ type: 'Event', data: { type, data } }));
  desk.waitConnections = (n) => waitFor(() => desk.connections.length >= n, `${n} desk connections`);
  return desk;
}

// A push manager stand-in for the page (the browser's push service is not
// reachable from the tests): subscriptions carry the keys the test made, and
// every subscribe and unsubscribe is logged in window.__push.
export const PUSH_STUB = ({ p256dh, auth }) => {
  const b64 = (buffer) => btoa(String.fromCharCode(...new Uint8Array(buffer))).replace(/\+/g, '-').replace(/\//g, '_')
    .replace(/=+$/, '');
  const log = { subscribed: [], unsubscribed: [] };
  window.__push = log;
  let current = null;
  let count = 0;
  const pushManager = {
    getSubscription: async () => current,
    subscribe: async (options) => {
      count += 1;
      const key = options.applicationServerKey.buffer ? options.applicationServerKey : new Uint8Array(options.applicationServerKey);
      const subscription = {
        endpoint: `https://push.example/sub/${count}`,
        options: { userVisibleOnly: options.userVisibleOnly, applicationServerKey: key.buffer.slice(0) },
        toJSON() { return { endpoint: this.endpoint, expirationTime: null, keys: { p256dh, auth } }; },
        unsubscribe: async () => { log.unsubscribed.push(subscription.endpoint); current = null; return true; },
      };
      log.subscribed.push({ endpoint: subscription.endpoint, key: b64(key), userVisibleOnly: options.userVisibleOnly });
      current = subscription;
      return subscription;
    },
  };
  const registration = { pushManager };
  Object.defineProperty(navigator, 'serviceWorker', { configurable: true, value: {
    register: async () => registration,
    ready: Promise.resolve(registration),
    controller: null,
    addEventListener() {},
  } });
  window.PushManager = function PushManager() {};
};

// The suites' shared set-up: a devserver, an origin of our own serving its
// page, and one browser; `with.hold` adds an origin whose sockets never open.
export function standInSuite({ hold = false } = {}) {
  const suite = {};
  before(async () => {
    suite.server = await Devserver.start();
    suite.origin = await pageOrigin(suite.server);
    if (hold) suite.held = await pageOrigin(suite.server, { hold: true });
    ({ browser: suite.browser } = await launchBrowser(suite.origin.origin));
  });
  after(async () => {
    await suite.browser?.close();
    await suite.origin?.close();
    await suite.held?.close();
    await suite.server?.stop();
  });
  // A page in a context of its own (the clock belongs to the context),
  // without service workers, its sockets logged; `clock` pauses the page's
  // clock, `push` stubs the push manager with those keys, `init` runs first.
  suite.freshPage = async ({ clock = false, push = null, init = null, viewport = null } = {}) => {
    const context = await suite.browser.newContext({ serviceWorkers: 'block', ...(viewport ? { viewport } : {}) });
    await context.grantPermissions(['notifications']);
    await context.addInitScript(SOCKET_LOG);
    if (push) await context.addInitScript(PUSH_STUB, push);
    if (init) await context.addInitScript(init);
    const page = await context.newPage();
    if (clock) {
      await page.clock.install({ time: 9_000_000 });
      await page.clock.pauseAt(9_001_000);
    }
    return page;
  };
  return suite;
}

// Each entry's text; the activity line gives its whole text, not the step
// its reveal has reached.
export const entries = (page) => page.evaluate(() => [...document.querySelectorAll('#transcript > *')].map((n) => n.dataset.text ?? n.textContent));
export const received = (connection, type) => connection.received.filter((f) => f && f.type === type);

// Sends the events and a closing notice, waits for the notice, and gives
// the transcript's entries without the notice.
export async function playEvents(page, desk, events) {
  const mark = `mark ${Math.random()}`;
  for (const [type, data] of events) desk.event(type, data);
  desk.event('Notice', mark);
  await waitFor(async () => (await entries(page)).includes(mark), 'the events');
  return (await entries(page)).filter((e) => !e.startsWith('mark '));
}
