// The page's live link against the real devserver: pairing, the token on
// /watch, the first Resync, and a desk that is not there.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Devserver, pairedToken, peerSkip, waitFor } from './harness.mjs';
import { indicator, linkContext, phase, sockets, standInSuite, text } from './stand_in.mjs';

const skip = peerSkip();

describe('phone link, direct', { skip }, () => {
  let server;
  let browser;
  let context;

  before(async () => {
    server = await Devserver.start();
    ({ browser, context } = await linkContext(server.address));
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('a pairing link pairs, links, and a second redemption is refused', async () => {
    const from = server.lines.length;
    server.control({ control: 'pair' });
    const pairLink = (await server.next('pair', from)).pair;
    const page = await context.newPage();
    await page.goto(pairLink);
    await waitFor(async () => (await indicator(page)) === 'live', 'the indicator to read live');
    const token = await page.evaluate(() => localStorage.getItem('halvicor_token'));
    assert.match(token, /^[0-9a-f]{64}$/);
    assert.equal(await page.evaluate(() => location.pathname + location.search), '/');
    assert.match(await text(page, 'transcript'), /paired · this phone is trusted by Vessarin/);
    const [socket] = await sockets(page);
    assert.equal(socket.url, `ws://${new URL(server.address).host}/watch?token=${token}`);
    assert.deepEqual(JSON.parse(socket.sent[0]), { type: 'Resync' });
    await server.next('resync', from);
    assert.equal(await text(page, 'title'), 'Vessarin Codec');

    // The same link again: the code is used up, the stored token still links.
    const again = await context.newPage();
    await again.goto(pairLink);
    await waitFor(async () => (await indicator(again)) === 'live', 'the second page live');
    const cards = await again.evaluate(() => [...document.querySelectorAll('#transcript .card')].map((c) => c.textContent));
    assert.equal(cards.length, 1);
    assert.match(cards[0], /pairing failed/);
    assert.match(cards[0], /401/);
    assert.match(cards[0], /Pairing code is invalid, expired, or already used\. Generate a fresh QR in Vessarin\./);
    assert.equal((await sockets(again))[0].url.endsWith(`?token=${token}`), true);
    await page.close();
    await again.close();
  });

  test('the roster and the portraits carry the device token', async () => {
    const page = await context.newPage();
    const rosterAuth = new Promise((resolve) => page.on('request', (r) => {
      if (new URL(r.url()).pathname === '/roster') resolve(r.headers().authorization);
    }));
    await page.goto(server.address + '/');
    const token = await page.evaluate(() => localStorage.getItem('halvicor_token'));
    assert.equal(await rosterAuth, `Bearer ${token}`);
    assert.equal(await page.evaluate(() => avatarUrl('agt_lead')), `/avatar/agt_lead?token=${token}`);
    await waitFor(async () => (await indicator(page)) === 'live', 'live');
    await page.close();
  });
});

describe('phone link, desk restarted', { skip }, () => {
  let server;
  let browser;

  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  test('a paired phone relinks when the desk comes back', async () => {
    server = await Devserver.start();
    const token = await pairedToken(server);
    let context;
    ({ browser, context } = await linkContext(server.address));
    await context.addInitScript((t) => localStorage.setItem('halvicor_token', t), token);
    const page = await context.newPage();
    await page.goto(server.address + '/');
    await waitFor(async () => (await indicator(page)) === 'live', 'live');
    await server.stop({ keep: true });
    await waitFor(async () => (await indicator(page)) === 'retry', 'the dropped link');
    assert.match(await text(page, 'banner'), /^Live link closed · retrying in 2s\./);
    server = await Devserver.start([], server);
    await server.next('resync');
    await waitFor(async () => (await indicator(page)) === 'live', 'live again');
    // No "connection blocked" card: the link had opened before.
    assert.equal(await page.evaluate(() => document.querySelectorAll('#transcript [data-kind="err"]').length), 0);
  });
});

describe('phone link, desk stopped', { skip }, () => {
  const suite = standInSuite();

  test('retries back off to 6 s, the help card shows once and the help line at the fourth close', async () => {
    const page = await suite.freshPage({ clock: true });
    await page.goto(suite.origin.origin + '/');
    const closed = (n) => waitFor(async () => (await sockets(page)).filter((s) => s.closedAt !== undefined).length >= n,
      `${n} closed sockets`);
    const expected = [1750, 2500, 3250, 4000, 4750, 5500, 6000, 6000];
    for (let i = 0; i < expected.length; i += 1) {
      await closed(i + 1);
      // The page's clock stands still, so what the close showed is still shown.
      if (i === 0) {
        assert.equal(await text(page, 'banner'), 'Live link is unavailable · tap to retry⟳ tap to retry');
        assert.deepEqual(await phase(page), ['reconnecting', 'waiting for setup']);
      }
      if (i === 1) {
        assert.match(await text(page, 'banner'), /^Live link closed · retrying in 3s\. Commands are held on the phone until reconnected\./);
        assert.deepEqual(await phase(page), ['reconnecting', 'reconnecting…']);
      }
      await page.clock.runFor(expected[i] - 1);
      assert.equal((await sockets(page)).length, i + 1, `no retry before ${expected[i]} ms`);
      await page.clock.runFor(1);
      await waitFor(async () => (await sockets(page)).length === i + 2, `retry ${i + 1}`);
    }
    const entries = await page.evaluate(() => [...document.querySelectorAll('#transcript > *')].map((n) => n.textContent));
    const help = 'Vessarin may require pairing. In Vessarin, open Connect a phone, generate a pairing QR, and scan it with this phone.';
    assert.equal(entries.length, 2);
    assert.match(entries[0], /connection blocked or unavailable/);
    assert.match(entries[0], /direct/);
    assert.ok(entries[0].endsWith(help));
    assert.equal(entries[1], help);
    assert.equal(await indicator(page), 'retry');
    await page.context().close();
  });

  test('offline waits for the network and connects when it returns', async () => {
    const page = await suite.freshPage();
    await page.goto(suite.origin.origin + '/');
    await waitFor(async () => (await sockets(page)).length >= 1, 'the first socket');
    await page.context().setOffline(true);
    await waitFor(async () => (await indicator(page)) === 'offline', 'the offline indicator');
    assert.match(await text(page, 'banner'), /^Phone is offline\. Live events, answers, steer, prompt, and stop commands cannot reach Vessarin yet\./);
    assert.deepEqual(await phase(page), ['offline', 'phone offline']);
    // The next retry finds the phone offline and waits for the network.
    await waitFor(async () => (await text(page, 'banner')).startsWith(
      'Phone is offline. The cached app shell is open — live events resume when the network returns.'), 'the offline retry');
    const before = (await sockets(page)).length;
    await page.context().setOffline(false);
    await waitFor(async () => (await sockets(page)).length > before, 'a socket after the network returned');
    await page.context().close();
  });
});
