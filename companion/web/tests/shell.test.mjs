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
  const closeAll = () => worker.evaluate(() =>
    self.registration.getNotifications().then((list) => list.forEach((n) => n.close())));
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

  test('pushes become notifications', async () => {
    await closeAll();
    await push(JSON.stringify({ title: 'Run finished', body: 'All green' }));
    let shown = await waitFor(async () => (await notifications()).find((n) => n.tag === 'halvicor'), 'a plain notification');
    assert.equal(shown.title, 'Run finished');
    assert.equal(shown.body, 'All green');

    await push(JSON.stringify({ title: 'Agent asks', body: 'Which?', ask: { id: 'q7', options: ['A', 'B', 'C'], token: 't' } }));
    shown = await waitFor(async () => (await notifications()).find((n) => n.tag === 'ask-q7'), 'the ask');
    assert.deepEqual(shown.actions, ['ans:0', 'ans:1']);
    assert.equal(shown.requireInteraction, true);

    await push(JSON.stringify({ cancel: { id: 'q7' } }));
    await waitFor(async () => !(await notifications()).some((n) => n.tag === 'ask-q7'), 'the ask to close');

    await closeAll();
    await push('plain words, no JSON');
    shown = await waitFor(async () => (await notifications())[0], 'the raw notification');
    assert.equal(shown.title, 'Vessarin');
    assert.equal(shown.body, 'plain words, no JSON');
  });

  // Shows the ask as the push did, then clicks its second button in the worker.
  async function clickAnswer(payload) {
    await closeAll();
    await push(payload);
    const ask = JSON.parse(payload).ask;
    await waitFor(async () => (await notifications()).some((n) => n.tag === `ask-${ask.id}`), 'the ask');
    await worker.evaluate(() => self.registration.getNotifications().then((list) => {
      const n = list[0];
      onNotificationClick({ notification: n, action: 'ans:1', waitUntil() {} });
    }));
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
    const shown = await waitFor(async () => (await notifications()).find((n) => n.body.startsWith('Answered')), 'the confirmation');
    assert.equal(shown.title, 'Vessarin');
    assert.equal(shown.body, 'Answered: No ✓');
    assert.equal(shown.tag, 'ask-q1');
  });

  const finalNote = async (id) => {
    const shown = await waitFor(async () => (await notifications()).find((n) => n.body.startsWith('Not delivered')), 'the final note');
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
    const shown = await waitFor(async () => (await notifications()).find((n) => n.title.startsWith('Vessarin — ')), 'the re-shown ask');
    assert.equal(shown.title, 'Vessarin — Offline — tap to answer again');
    assert.equal(shown.body, 'Yes · No · Later');
    assert.deepEqual(shown.actions, ['ans:0', 'ans:1']);
    assert.equal(shown.requireInteraction, true);
  });
});
