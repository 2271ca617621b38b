// The phone app's shell in a real browser: the page's socket holds a /watch
// session, the manifest parses with the personalised names, the worker
// installs and activates, the cached page and icons serve offline, pushes
// become notifications and the notification buttons answer the desk.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Devserver, launchBrowser, loadInstalled, pairedToken, peerSkip, waitFor } from './harness.mjs';

const skip = peerSkip();

describe('phone shell', { skip }, () => {
  let server;
  let browser;
  let context;
  let page;
  let worker;
  let cdp;
  let registrationId;

  before(async () => {
    server = await Devserver.start();
    ({ browser, context } = await launchBrowser(server.address));
    ({ page, worker } = await loadInstalled(context, server.address));
    cdp = await context.newCDPSession(page);
    const registrations = [];
    cdp.on('ServiceWorker.workerRegistrationUpdated', (e) => registrations.push(...e.registrations));
    await cdp.send('ServiceWorker.enable');
    // What the worker asks the browser to show, in order. The browser's own
    // list can lose a notification that replaced one of the same tag while
    // that one's close was still on its way (a notification's id follows its
    // tag), so what follows a closed notification is read here.
    await worker.evaluate(() => {
      const show = self.registration.showNotification.bind(self.registration);
      self.shownLog = [];
      self.registration.showNotification = (title, options) => show(title, options).then(() => {
        self.shownLog.push({ title, body: options.body, tag: options.tag,
          actions: (options.actions || []).map((a) => a.action), requireInteraction: !!options.requireInteraction });
      });
    });
    registrationId = (await waitFor(() => registrations.find((r) => !r.isDeleted), 'the worker registration'))
      .registrationId;
  });

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  const notifications = () => worker.evaluate(() => self.registration.getNotifications().then((list) =>
    list.map((n) => ({ title: n.title, body: n.body, tag: n.tag, actions: n.actions.map((a) => a.action),
      requireInteraction: n.requireInteraction, data: n.data }))));
  // Closing is asynchronous in the browser, and a notification's id follows
  // its tag: wait until every one is gone, so a late close cannot take the
  // next notification of the same tag with it.
  const shownLog = () => worker.evaluate(() => self.shownLog);
  const closeAll = async () => {
    await worker.evaluate(() => self.registration.getNotifications().then((list) => list.forEach((n) => n.close())));
    await waitFor(async () => (await notifications()).length === 0, 'the notifications to close');
  };
  const push = (data) => cdp.send('ServiceWorker.deliverPushMessage', { origin: server.address, registrationId, data });

  test('the page socket holds a /watch session', async () => {
    const token = await pairedToken(server);
    await page.evaluate((t) => new Promise((resolve, reject) => {
      const socket = new WebSocket(`ws://${location.host}/watch?token=${encodeURIComponent(t)}`);
      window.watchTexts = [];
      socket.onmessage = (e) => { window.watchTexts.push(JSON.parse(e.data)); resolve(); };
      socket.onerror = () => reject(new Error('socket failed'));
      window.watchSocket = socket;
    }), token);
    assert.equal((await page.evaluate(() => window.watchTexts[0].type)), 'Hello');
    server.line('{"type":"Probe","n":1}');
    await waitFor(() => page.evaluate(() => window.watchTexts.some((t) => t.type === 'Probe')), 'the published frame');
    assert.equal(await page.evaluate(() => window.watchSocket.readyState), 1);
  });

  test('the manifest parses with the personalised names', async () => {
    const named = await context.newPage();
    await named.goto(`${server.address}/?host=Workbench%207`);
    const session = await context.newCDPSession(named);
    const manifest = await session.send('Page.getAppManifest');
    assert.deepEqual(manifest.errors, []);
    assert.match(manifest.url, /\/manifest\.webmanifest\?via=tailscale&host=Workbench\+7$/);
    const data = JSON.parse(manifest.data);
    assert.equal(data.name, 'Vessarin Workbench 7 · Tailscale');
    assert.equal(data.short_name, 'TS Workbench');
    assert.equal(data.start_url, '/?via=tailscale&host=Workbench+7');
    assert.equal(await named.title(), 'Vessarin Workbench 7 · Tailscale');
    await named.close();
  });

  test('the worker is active and carries the desk\'s shell version', async () => {
    assert.equal(await page.evaluate(() => navigator.serviceWorker.controller.state), 'activated');
    const version = await (await fetch(`${server.address}/version`)).json();
    assert.equal(await worker.evaluate(() => CACHE), version.shell);
    assert.equal(await page.evaluate(() => SHELL_CACHE_NAME), version.shell);
    const cached = await worker.evaluate(() => caches.keys());
    assert.deepEqual(cached, [version.shell]);
  });

  test('offline the page comes from the cache and icons cache first', async () => {
    const offline = await context.newPage();
    await offline.goto(server.address + '/');
    await offline.evaluate(() => navigator.serviceWorker.ready);
    await context.setOffline(true);
    try {
      await offline.reload();
      assert.match(await offline.title(), /^Vessarin /);
      const icon = await offline.evaluate(() => fetch('/icon-192-v2.png').then((r) => [r.status, r.headers.get('content-type')]));
      assert.deepEqual(icon, [200, 'image/png']);
      const portrait = await offline.evaluate(() => fetch('/codec/agent.jpg').then((r) => r.status));
      assert.equal(portrait, 200);
      // What is no shell file is not intercepted, so offline it fails.
      const other = await offline.evaluate(() => fetch('/push/vapid').then(() => 'fetched', () => 'failed'));
      assert.equal(other, 'failed');
    } finally {
      await context.setOffline(false);
      await offline.close();
    }
  });

  test('pictures come from the cache first, the shell files from the network first', async () => {
    await worker.evaluate(() => caches.open(CACHE).then((cache) => Promise.all([
      cache.put('/icon-192-v2.png', new Response('cached icon')),
      cache.put('/manifest.webmanifest', new Response('cached manifest')),
    ])));
    const [icon, manifest] = await page.evaluate(() => Promise.all([
      fetch('/icon-192-v2.png').then((r) => r.text()),
      fetch('/manifest.webmanifest').then((r) => r.text()),
    ]));
    assert.equal(icon, 'cached icon');
    assert.notEqual(manifest, 'cached manifest');
    assert.equal(JSON.parse(manifest).id, '/');
    // The network's answer replaced the cached copy.
    const stored = await waitFor(() => worker.evaluate(() => caches.open(CACHE)
      .then((cache) => cache.match('/manifest.webmanifest')).then((r) => r.text())
      .then((text) => (text.startsWith('{') ? text : null))), 'the fresh manifest in the cache');
    assert.equal(JSON.parse(stored).id, '/');
    // Put the real icon back for the tests after this one.
    await worker.evaluate(() => caches.open(CACHE).then((cache) => cache.add('/icon-192-v2.png')));
  });

  test('pushes become notifications', async () => {
    const mark = (await shownLog()).length;
    const shownSince = async (check, what) => waitFor(async () => (await shownLog()).slice(mark).find(check), what);
    await push(JSON.stringify({ title: 'Run finished', body: 'All green' }));
    let shown = await shownSince((n) => n.tag === 'halvicor', 'a plain notification');
    assert.deepEqual(shown, { title: 'Run finished', body: 'All green', tag: 'halvicor', actions: [],
      requireInteraction: false });

    await push(JSON.stringify({ title: 'Agent asks', body: 'Which?', ask: { id: 'q7', options: ['A', 'B', 'C'], token: 't' } }));
    shown = await shownSince((n) => n.tag === 'ask-q7', 'the ask');
    assert.deepEqual(shown.actions, ['ans:0', 'ans:1']);
    assert.equal(shown.requireInteraction, true);
    const listed = await waitFor(async () => (await notifications()).find((n) => n.tag === 'ask-q7'), 'the ask listed');
    assert.deepEqual(listed.data.ask.options, ['A', 'B', 'C']);

    await push(JSON.stringify({ cancel: { id: 'q7' } }));
    await waitFor(async () => !(await notifications()).some((n) => n.tag === 'ask-q7'), 'the ask to close');

    await push('plain words, no JSON');
    shown = await shownSince((n) => n.body === 'plain words, no JSON', 'the raw notification');
    assert.equal(shown.title, 'Vessarin');
    assert.equal(shown.tag, 'halvicor');
  });

  // Shows the ask as the push did, then clicks its second button in the
  // worker: on the browser's notification, or on a stand-in with the same tag
  // and data when the browser's list has already let it go.
  async function clickAnswer(payload) {
    await closeAll();
    const mark = (await shownLog()).length;
    await push(payload);
    const ask = JSON.parse(payload).ask;
    await waitFor(async () => (await shownLog()).slice(mark).some((n) => n.tag === `ask-${ask.id}`), 'the ask');
    await worker.evaluate((shown) => self.registration.getNotifications({ tag: `ask-${shown.id}` }).then((list) => {
      const n = list[0] || { tag: `ask-${shown.id}`, data: { ask: shown }, close() {} };
      onNotificationClick({ notification: n, action: 'ans:1', waitUntil() {} });
    }), ask);
  }

  async function pushAsk(id) {
    const from = server.lines.length;
    server.control({ control: 'push-ask', id, title: 'Agent asks', body: 'Ship it?', options: ['Yes', 'No', 'Later'] });
    return (await server.next('push_ask', from)).push_ask;
  }

  test('an answer button answers the waiting run', async () => {
    server.control({ control: 'ask', id: 'q1' });
    const payload = await pushAsk('q1');
    const from = server.lines.length;
    await clickAnswer(payload);
    const answer = (await server.next('answer', from)).answer;
    assert.deepEqual(answer, { id: 'q1', text: 'No' });
    const shown = await waitFor(async () => (await shownLog()).find((n) => n.body.startsWith('Answered')), 'the confirmation');
    assert.equal(shown.title, 'Vessarin');
    assert.equal(shown.body, 'Answered: No ✓');
    assert.equal(shown.tag, 'ask-q1');
  });

  const finalNote = async (id) => {
    const shown = await waitFor(async () => (await shownLog()).find((n) => n.tag === `ask-${id}` && n.body.startsWith('Not delivered')), 'the final note');
    assert.equal(shown.title, 'Vessarin');
    assert.equal(shown.body, 'Not delivered — open Vessarin to answer this question.');
    assert.equal(shown.tag, `ask-${id}`);
    assert.deepEqual(shown.actions, []);
  };

  test('an answer no run waits for ends in a final note', async () => {
    await clickAnswer(await pushAsk('q2'));
    await finalNote('q2');
  });

  test('a wrong token ends in a final note', async () => {
    const payload = JSON.parse(await pushAsk('q3'));
    payload.ask.token = 'not-the-token';
    await clickAnswer(JSON.stringify(payload));
    await finalNote('q3');
  });

  test('with the desk gone the question comes back to answer again', async () => {
    const payload = await pushAsk('q4');
    await server.stop();
    await clickAnswer(payload);
    const shown = await waitFor(async () => (await shownLog()).find((n) => n.title.startsWith('Vessarin — ')), 'the re-shown ask');
    assert.equal(shown.title, 'Vessarin — Offline — tap to answer again');
    assert.equal(shown.body, 'Yes · No · Later');
    assert.deepEqual(shown.actions, ['ans:0', 'ans:1']);
    assert.equal(shown.requireInteraction, true);
  });
});
