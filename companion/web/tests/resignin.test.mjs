// The Grok re-sign-in overlay against a scripted desk: the button follows
// the provider's status, only https links on the provider's hosts show a
// code, the completion line, the request and its 4 s restore, the copy
// button; and the request through the real devserver.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { Devserver, launchBrowser, pairedToken, peerSkip, waitFor } from './harness.mjs';
import { entries, indicator, playEvents, received, scriptedDesk, standInSuite } from './stand_in.mjs';

const skip = peerSkip();
const ISSUER = 'auth.x.ai';

describe('phone re-sign-in overlay', { skip }, () => {
  const suite = standInSuite();

  async function linked({ clock = false, init = null } = {}) {
    const page = await suite.freshPage({ clock, init });
    const desk = await scriptedDesk(page, /\/watch/);
    await page.goto(suite.origin.origin + '/');
    await waitFor(async () => {
      if ((await indicator(page)) === 'live') return true;
      if (clock) await page.clock.runFor(1);
      return false;
    }, 'live');
    return { page, desk };
  }
  const button = (page) => page.evaluate(() => {
    const b = document.getElementById('resignin');
    return b ? { hidden: b.hidden, disabled: b.disabled, label: b.textContent, title: b.title } : null;
  });
  const layer = (page) => page.evaluate(() => {
    const l = document.getElementById('resignin-layer');
    if (!l) return null;
    return { title: l.querySelector('h2').textContent, code: l.querySelector('.code').textContent,
      href: l.querySelector('a.open').href, rel: l.querySelector('a.open').rel, target: l.querySelector('a.open').target,
      actions: [...l.querySelectorAll('.actions > *')].map((n) => n.textContent) };
  });
  const errLines = (page) => page.evaluate(() => [...document.querySelectorAll('#transcript [data-kind="err"]')].map((n) => n.textContent));
  const grokAuth = (extra) => ({ provider: 'grok', verification_uri: `https://${ISSUER}/device`, user_code: 'ABCD-1234',
    expires_in: 600, ...extra });

  test('the button follows the last Grok status; other providers change nothing', async () => {
    const { page, desk } = await linked();
    assert.deepEqual(await button(page), { hidden: false, disabled: false, label: 'Reconnect Grok',
      title: 'Sign in to Grok from this paired phone' });
    const cases = [
      [{ provider: 'GROK', connected: true }, true],
      [{ provider: 'openai', connected: false }, true],
      [{ provider: 'grok', connected: false }, false],
      [{ provider: 'grok', connected: true }, true],
      [{ provider: 'grok' }, false],
      [{ provider: 'grok', connected: true }, true],
      [{ provider: 'grok', connected: 'yes' }, false],
    ];
    const before = (await entries(page)).length;
    for (const [data, hidden] of cases) {
      const shown = await playEvents(page, desk, [['ProviderAuthStatus', data]]);
      assert.equal((await button(page)).hidden, hidden, JSON.stringify(data));
      // Taken here: nothing of it reaches the transcript.
      assert.equal(shown.length, before);
    }
    await page.context().close();
  });

  test('a code shows only for Grok with an https link on its hosts', async () => {
    const { page, desk } = await linked();
    const cases = [
      [grokAuth({}), `https://${ISSUER}/device`],
      [grokAuth({ verification_uri_complete: `https://${ISSUER}/device?code=ABCD-1234` }), `https://${ISSUER}/device?code=ABCD-1234`],
      [grokAuth({ verification_uri: 'https://accounts.example.test/d', verification_uri_complete: 'https://accounts.example.test/d?c=1' }),
        'https://accounts.example.test/d?c=1'],
      [grokAuth({ verification_uri: `http://${ISSUER}/device` }), null],
      [grokAuth({ verification_uri_complete: 'https://evil.example.test/device' }), null],
      [grokAuth({ verification_uri_complete: `http://${ISSUER}/device` }), null],
      [grokAuth({ verification_uri: 'javascript:alert(1)' }), null],
      [grokAuth({ user_code: '' }), null],
      [grokAuth({ user_code: null }), null],
      [{ ...grokAuth({}), provider: 'openai' }, null],
      [{ verification_uri: `https://${ISSUER}/device`, user_code: 'X' }, null],
    ];
    const before = (await entries(page)).length;
    for (const [data, href] of cases) {
      await page.evaluate(() => document.getElementById('resignin-layer')?.remove());
      const shown = await playEvents(page, desk, [['DeviceAuthorization', data]]);
      assert.equal(shown.length, before);
      const got = await layer(page);
      if (href === null) {
        assert.equal(got, null, JSON.stringify(data));
      } else {
        assert.deepEqual(got, { title: 'Reconnect Grok', code: data.user_code, href, rel: 'noopener noreferrer',
          target: '_blank', actions: ['Open xAI sign-in', 'Copy code', 'Hide'] }, JSON.stringify(data));
      }
    }
    // A 10 KB code still shows, in one layer, inside the screen's width.
    await playEvents(page, desk, [['DeviceAuthorization', grokAuth({ user_code: 'Q'.repeat(10 * 1024) })],
      ['DeviceAuthorization', grokAuth({ user_code: 'R'.repeat(10 * 1024) })]]);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#resignin-layer').length), 1);
    assert.equal((await layer(page)).code.length, 10 * 1024);
    assert.ok(await page.evaluate(() => document.querySelector('#resignin-layer .card').getBoundingClientRect().width <= 420));
    await page.click('#resignin-layer .hide');
    assert.equal(await layer(page), null);
    await page.context().close();
  });

  test('the completion hides the layer and adds its line', async () => {
    const { page, desk } = await linked();
    const cases = [
      [{ provider: 'grok', ok: false, message: null }, 'Grok sign-in failed.', true],
      [{ provider: 'grok', ok: false, message: 'Code expired.' }, 'Code expired.', true],
      [{ provider: 'grok', ok: true, message: null }, 'Grok reconnected.', false],
      [{ provider: 'grok', ok: 'true' }, 'Grok sign-in failed.', true],
    ];
    for (const [data, line, err] of cases) {
      await playEvents(page, desk, [['DeviceAuthorization', grokAuth({})]]);
      assert.notEqual(await layer(page), null);
      const before = (await errLines(page)).length;
      const shown = await playEvents(page, desk, [['DeviceAuthorizationComplete', data]]);
      assert.equal(shown[shown.length - 1], line);
      assert.equal((await errLines(page)).length, before + (err ? 1 : 0));
      assert.equal(await layer(page), null);
    }
    // Another provider's completion is taken and leaves no line.
    await playEvents(page, desk, [['DeviceAuthorization', grokAuth({})]]);
    const count = (await entries(page)).filter((e) => !e.startsWith('mark ')).length;
    const shown = await playEvents(page, desk, [['DeviceAuthorizationComplete', { provider: 'openai', ok: false }]]);
    assert.equal(shown.length, count);
    assert.notEqual(await layer(page), null);
    await page.context().close();
  });

  test('a tap asks the desk; 4,000 ms later the button is back; offline it says so', async () => {
    const { page, desk } = await linked({ clock: true });
    await page.click('#resignin');
    await waitFor(() => received(desk.last(), 'Reauthenticate').length === 1, 'the request');
    assert.deepEqual(received(desk.last(), 'Reauthenticate'), [{ type: 'Reauthenticate', data: { provider: 'grok' } }]);
    assert.deepEqual(await button(page), { hidden: false, disabled: true, label: 'Preparing Grok...',
      title: 'Sign in to Grok from this paired phone' });
    await page.clock.runFor(3990);
    assert.equal((await button(page)).disabled, true);
    await page.clock.runFor(20);
    assert.deepEqual(await button(page), { hidden: false, disabled: false, label: 'Reconnect Grok',
      title: 'Sign in to Grok from this paired phone' });
    // Connected meanwhile: the restore hides it.
    await page.click('#resignin');
    desk.event('ProviderAuthStatus', { provider: 'grok', connected: true });
    await waitFor(async () => (await button(page)).hidden, 'hidden');
    await page.clock.runFor(4010);
    assert.deepEqual(await button(page), { hidden: true, disabled: false, label: 'Reconnect Grok',
      title: 'Sign in to Grok from this paired phone' });
    desk.event('ProviderAuthStatus', { provider: 'grok', connected: false });
    await waitFor(async () => !(await button(page)).hidden, 'shown');
    // The socket closes; the retry waits on the paused clock.
    const phaseBefore = await page.evaluate(() => state.phase);
    desk.last().ws.close();
    await waitFor(async () => !(await page.evaluate(() => socketOpen())), 'the socket closed');
    const phaseClosed = await page.evaluate(() => state.phase);
    await page.click('#resignin');
    assert.deepEqual((await errLines(page)).slice(-1), ['Reconnect request not sent; phone is offline.']);
    assert.equal((await button(page)).disabled, false);
    assert.equal(await page.evaluate(() => state.phase), phaseClosed);
    assert.ok(phaseBefore);
    await page.context().close();
  });

  test('Copy code reads Copied, or Select the code when the clipboard refuses', async () => {
    for (const [refuse, label] of [[false, 'Copied'], [true, 'Select the code']]) {
      const init = refuse
        ? () => { Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: () => Promise.reject(new Error('no')) } }); }
        : () => { window.__copied = []; Object.defineProperty(navigator, 'clipboard', { configurable: true,
          value: { writeText: (t) => { window.__copied.push(t); return Promise.resolve(); } } }); };
      const { page, desk } = await linked({ init });
      await playEvents(page, desk, [['DeviceAuthorization', grokAuth({})]]);
      await page.click('#resignin-layer .copy');
      await waitFor(async () => (await page.textContent('#resignin-layer .copy')) !== 'Copy code', 'the copy');
      assert.equal(await page.textContent('#resignin-layer .copy'), label);
      if (!refuse) assert.deepEqual(await page.evaluate(() => window.__copied), ['ABCD-1234']);
      else assert.equal(await page.evaluate(() => String(window.getSelection())), 'ABCD-1234');
      await page.context().close();
    }
  });

  test('every other event goes on to the page', async () => {
    const { page, desk } = await linked();
    const shown = await playEvents(page, desk, [['Notice', 'still here'], ['Error', 'broke']]);
    assert.ok(shown.includes('still here'));
    assert.ok((await entries(page)).some((e) => e.includes('broke')));
    await page.context().close();
  });
});

describe('phone re-sign-in through the devserver', { skip }, () => {
  test('the button reaches the desk as a Grok re-sign-in', async () => {
    const server = await Devserver.start();
    const token = await pairedToken(server);
    const { browser, context } = await launchBrowser(server.address, { serviceWorkers: 'block' });
    try {
      await context.addInitScript((t) => localStorage.setItem('halvicor_token', t), token);
      const page = await context.newPage();
      await page.goto(server.address + '/');
      await waitFor(async () => (await indicator(page)) === 'live', 'live');
      assert.equal(await page.evaluate(() => typeof render), 'function');
      const from = server.lines.length;
      await page.click('#resignin');
      assert.equal((await server.next('reauthenticate', from)).reauthenticate, 'grok');
    } finally {
      await browser.close();
      await server.stop();
    }
  });
});
