// The relay modes and web push: a relay room on an origin of our own, the
// managed relay with its cloud calls answered by page.route, and the push
// subscription with a stubbed push manager.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { describe, test } from 'node:test';

import { pairedToken, peerSkip, waitFor } from './harness.mjs';
import { indicator, phase, received, scriptedDesk, sockets, standInSuite, text } from './stand_in.mjs';

const skip = peerSkip();
const b64url = (buffer) => Buffer.from(buffer).toString('base64url');
const pushKeys = () => ({ p256dh: b64url(crypto.createECDH('prime256v1').generateKeys()), auth: b64url(crypto.randomBytes(16)) });
const vapidKey = () => b64url(crypto.createECDH('prime256v1').generateKeys());
const ticket = (tail) => `vrt_${tail}`.padEnd(48, 'x');

describe('phone link, relays and push', { skip }, () => {
  const suite = standInSuite();
  const freshPage = (options) => suite.freshPage(options);


  test('a relay room links without the roster and subscribes over the socket', async () => {
    const keys = pushKeys();
    const page = await freshPage({ push: keys });
    const requested = [];
    page.on('request', (r) => requested.push(new URL(r.url()).pathname));
    const key = vapidKey();
    const desk = await scriptedDesk(page, /\/relay\/phone\//, { hello: null });
    await page.goto(`${suite.origin.origin}/?room=${encodeURIComponent('room 1')}&key=k%261`);
    await desk.waitConnections(1);
    assert.equal(desk.last().url, `${suite.origin.origin.replace('http', 'ws')}/relay/phone/room%201?key=k%261`);
    await waitFor(async () => (await text(page, 'banner')).startsWith('Linked to relay · waiting for the desktop…'), 'the relay banner');
    desk.last().ws.send(JSON.stringify({ type: 'Hello', data: { protocol: 1, transports: ['direct'], vapid: key } }));
    await waitFor(async () => (await indicator(page)) === 'live', 'live');
    assert.equal(requested.includes('/roster'), false);
    assert.deepEqual(await page.evaluate(() => state.roster.map((a) => a.displayName)), ['Lead', 'Architect', 'Reviewer', 'Scribe', 'Scout']);

    assert.equal(await page.evaluate(() => enableNotifications()), true);
    const [subscribe] = received(desk.last(), 'SubscribePush');
    assert.deepEqual(subscribe.data, { endpoint: 'https://push.example/sub/1', expirationTime: null, keys,
      away: { asks: true, failures: true, attention: true, completion: false } });
    assert.deepEqual(await page.evaluate(() => window.__push.subscribed), [{ endpoint: 'https://push.example/sub/1', key, userVisibleOnly: true }]);
    assert.equal(requested.includes('/push/subscribe'), false);
    assert.equal(await page.evaluate(() => localStorage.getItem('halvicor_push')), '1');

    // A desk with a new key: the old subscription goes, a new one is made and sent.
    const newKey = vapidKey();
    desk.last().ws.send(JSON.stringify({ type: 'Hello', data: { protocol: 1, transports: ['direct'], vapid: newKey } }));
    await waitFor(() => received(desk.last(), 'SubscribePush').length === 2, 'the second subscription');
    assert.deepEqual(await page.evaluate(() => window.__push.unsubscribed), ['https://push.example/sub/1']);
    assert.equal(received(desk.last(), 'SubscribePush')[1].data.endpoint, 'https://push.example/sub/2');
    assert.equal((await page.evaluate(() => window.__push.subscribed))[1].key, newKey);

    // Off: the desk hears of it over the socket.
    await page.evaluate(() => toggleNotifications());
    assert.deepEqual(received(desk.last(), 'UnsubscribePush')[0].data, { endpoint: 'https://push.example/sub/2' });
    assert.equal(await page.evaluate(() => localStorage.getItem('halvicor_push')), null);
    assert.match(await text(page, 'transcript'), /Notifications off on this phone\./);
    await page.context().close();
  });

  test('without an open socket a relay subscription fails', async () => {
    const page = await freshPage({ push: pushKeys() });
    await page.goto(`${suite.origin.origin}/?room=r2&key=k`);
    await waitFor(async () => (await sockets(page)).some((s) => s.closedAt !== undefined), 'the refused socket');
    await page.evaluate(() => { state.vapidKey = 'BAAA'; });
    assert.equal(await page.evaluate(() => subscribePush(false)), false);
    assert.match(await text(page, 'transcript'), /could not enable notifications: /);
    await page.context().close();
  });

  test('a direct phone posts its subscription with the token and the away rules', async () => {
    const token = await pairedToken(suite.server);
    const keys = pushKeys();
    const page = await freshPage({ push: keys });
    await page.addInitScript((t) => localStorage.setItem('halvicor_token', t), token);
    await page.goto(suite.server.address + '/');
    await waitFor(async () => (await indicator(page)) === 'live', 'live');
    const posted = page.waitForRequest((r) => new URL(r.url()).pathname === '/push/subscribe');
    assert.equal(await page.evaluate(() => enableNotifications()), true);
    const request = await posted;
    assert.equal(request.headers().authorization, `Bearer ${token}`);
    const body = JSON.parse(request.postData());
    assert.deepEqual(body.away, { asks: true, failures: true, attention: true, completion: false });
    assert.deepEqual(body.keys, keys);
    assert.ok([200, 204].includes((await request.response()).status()));
    assert.match(await text(page, 'transcript'), /✓ Notifications on — you’ll be pinged when a run finishes/);
    await page.context().close();
  });

  // The cloud service's two calls, answered in the page; `session` says how
  // the session call answers.
  async function cloud(page, session) {
    const calls = [];
    await page.route('https://cloud.test/**', async (route) => {
      const request = route.request();
      const headers = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': 'content-type, authorization' };
      if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers });
      const path = new URL(request.url()).pathname;
      calls.push({ path, body: JSON.parse(request.postData() || '{}'), authorization: request.headers().authorization });
      const [status, body] = path === '/v1/relay/phone/enroll'
        ? [200, { relay_ticket: ticket('enrolled'), phone_token: 'p'.repeat(44) }] : session();
      return route.fulfill({ status, headers, contentType: 'application/json', body: JSON.stringify(body) });
    });
    return calls;
  }

  test('a managed ticket enrols, links, and a revoked enrolment ends the link', async () => {
    const page = await freshPage({ clock: true });
    let revoked = false;
    const calls = await cloud(page, () => (revoked ? [403, { error: 'phone_revoked', message: 'revoked' }] : [200, { relay_ticket: ticket('session') }]));
    const desk = await scriptedDesk(page, /\/relay\/cloud\/phone/);
    await page.goto(`${suite.origin.origin}/?relay_ticket=${ticket('link')}&cloud_api=${encodeURIComponent('https://cloud.test')}&host=Desk%207`);
    await desk.waitConnections(1);
    assert.equal(desk.last().url, `${suite.origin.origin.replace('http', 'ws')}/relay/cloud/phone?ticket=${ticket('enrolled')}`);
    assert.equal(calls[0].path, '/v1/relay/phone/enroll');
    assert.equal(calls[0].body.ticket, ticket('link'));
    assert.equal(calls[0].authorization, undefined);
    assert.equal(await page.evaluate(() => location.pathname + location.search), '/?via=relay&host=Desk+7');
    await waitFor(async () => (await indicator(page)) === 'live', 'live');
    assert.equal(await page.evaluate(() => document.querySelector('.sheet h2')?.textContent), 'Phone connected');
    assert.deepEqual(await page.evaluate(() => [localStorage.getItem('vessarin_cloud_phone_token'), localStorage.getItem('vessarin_cloud_api')]),
      ['p'.repeat(44), 'https://cloud.test']);

    // The enrolment check runs every 20 s while linked.
    await page.clock.runFor(20_000);
    await waitFor(() => calls.length === 2, 'the first check');
    assert.equal(calls[1].path, '/v1/relay/phone/session');
    assert.equal(calls[1].authorization, `Bearer ${'p'.repeat(44)}`);
    revoked = true;
    await page.clock.runFor(20_000);
    await waitFor(() => desk.last().closed, 'the ended link');
    assert.deepEqual(desk.last().closed, { code: 4000, reason: 'enrollment ended' });
    assert.match(await text(page, 'banner'), /^This phone is no longer enrolled\. Scan a new phone link in Vessarin\./);
    assert.deepEqual(await phase(page), ['offline', 'phone enrollment required']);
    assert.deepEqual(await page.evaluate(() => [localStorage.getItem('vessarin_cloud_phone_token'), localStorage.getItem('vessarin_cloud_api')]), [null, null]);
    await page.clock.runFor(60_000);
    assert.equal(desk.connections.length, 1);
    await page.context().close();
  });

  test('an enrolled phone takes a session ticket; the installed app takes the link over', async () => {
    const page = await freshPage({ clock: true, init: () => {
      localStorage.setItem('vessarin_cloud_phone_token', 'p'.repeat(44));
      localStorage.setItem('vessarin_cloud_api', 'https://cloud.test');
    } });
    const calls = await cloud(page, () => [200, { relay_ticket: ticket('session') }]);
    const desk = await scriptedDesk(page, /\/relay\/cloud\/phone/);
    await page.goto(`${suite.origin.origin}/?via=relay`);
    await desk.waitConnections(1);
    assert.deepEqual(calls.map((c) => c.path), ['/v1/relay/phone/session']);
    assert.ok(desk.last().url.endsWith(`?ticket=${ticket('session')}`));
    await waitFor(async () => (await indicator(page)) === 'live', 'live');
    assert.equal(await page.evaluate(() => document.querySelector('.sheet')), null);
    // One session request at a time: two callers share one answer.
    const shared = await page.evaluate(() => Promise.all([freshManagedTicket(), freshManagedTicket()]));
    assert.deepEqual(shared, [ticket('session'), ticket('session')]);
    assert.equal(calls.length, 2);
    await page.evaluate(() => window.dispatchEvent(new Event('appinstalled')));
    await waitFor(() => desk.last().closed, 'the released link');
    assert.deepEqual(desk.last().closed, { code: 1000, reason: 'Installed Vessarin Codec takes over' });
    assert.equal(await indicator(page), 'installed');
    assert.match(await text(page, 'banner'), /^Vessarin Codec is installed\. This browser released the live link; open the app from your home screen\./);
    await page.clock.runFor(60_000);
    assert.equal(desk.connections.length, 1, 'no retries after the hand-off');
    await page.context().close();
  });

  test('bad cloud input: an http cloud address and a 40-character ticket', async () => {
    let page = await freshPage();
    await page.goto(`${suite.origin.origin}/?relay_ticket=${ticket('a')}&cloud_api=${encodeURIComponent('http://cloud.test')}`);
    await waitFor(async () => (await text(page, 'banner')).startsWith('This phone link is missing its Vessarin Cloud address. Create a new phone link in Vessarin.'), 'the missing address');
    assert.deepEqual(await phase(page), ['offline', 'desktop relay unavailable']);
    await page.context().close();

    page = await freshPage();
    await page.route('https://cloud.test/**', (route) => route.fulfill({ status: 200, contentType: 'application/json',
      headers: { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': 'content-type, authorization' },
      body: JSON.stringify({ relay_ticket: 'vrt_'.padEnd(40, 'y'), phone_token: 'p'.repeat(44) }) }));
    await page.goto(`${suite.origin.origin}/?relay_ticket=${ticket('b')}&cloud_api=${encodeURIComponent('https://cloud.test')}`);
    await waitFor(async () => (await text(page, 'banner')).startsWith('Vessarin Cloud returned an invalid phone enrollment.'), 'the refused ticket');
    assert.equal(await page.evaluate(() => localStorage.getItem('vessarin_cloud_phone_token')), null);
    assert.deepEqual(await sockets(page), []);
    await page.context().close();
  });
});
