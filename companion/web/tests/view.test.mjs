// The main view's frame and the client core's smaller rules: following the
// end of the transcript, the unseen count, the start hint, the ends of a
// run, the Hello, pairing failures, the shell version, the connection help
// and a socket that never connects.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { peerSkip, waitFor } from './harness.mjs';
import { entries, indicator, phase, scriptedDesk, sockets, standInSuite, text } from './stand_in.mjs';

const skip = peerSkip();

describe('phone main view', { skip }, () => {
  const suite = standInSuite({ hold: true });
  const freshPage = ({ clock = false } = {}) => suite.freshPage({ clock, viewport: { width: 380, height: 640 } });
  async function linked(hello) {
    const page = await freshPage();
    const desk = await scriptedDesk(page, /\/watch/, { hello });
    await page.goto(suite.origin.origin + '/');
    await waitFor(async () => (await indicator(page)) === 'live', 'live');
    return { page, desk };
  }

  test('the transcript follows within 56 px and counts what arrives while scrolled up', async () => {
    const { page, desk } = await linked();
    assert.equal(await page.evaluate(() => document.getElementById('hint').hidden), false);
    assert.match(await text(page, 'hint'), /^Type a prompt below and hit Send — the agent's output streams here live\./);
    for (let i = 0; i < 40; i += 1) desk.event('Notice', `line ${i}`);
    await waitFor(async () => (await entries(page)).includes('line 39'), 'forty lines');
    assert.equal(await page.evaluate(() => document.getElementById('hint').hidden), true);
    const gap = () => page.evaluate(() => { const s = document.getElementById('scroller'); return s.scrollHeight - s.scrollTop - s.clientHeight; });
    assert.ok((await gap()) <= 1, 'followed to the end');
    // 50 px up still follows; 200 px up counts.
    await page.evaluate(() => { const s = document.getElementById('scroller'); s.scrollTop = s.scrollHeight - s.clientHeight - 50; });
    await waitFor(async () => (await gap()) >= 49, 'scrolled 50 px up');
    desk.event('Notice', 'near');
    await waitFor(async () => (await entries(page)).includes('near') && (await gap()) <= 1, 'followed again');
    assert.equal(await page.evaluate(() => document.getElementById('jump').hidden), true);
    await page.evaluate(() => { const s = document.getElementById('scroller'); s.scrollTop = s.scrollHeight - s.clientHeight - 200; });
    await waitFor(() => page.evaluate(() => !view.following), 'not following');
    desk.event('Notice', 'far 1');
    await waitFor(async () => (await text(page, 'jump')) === '1 new update · Jump to latest', 'one unseen');
    desk.event('Notice', 'far 2');
    await waitFor(async () => (await text(page, 'jump')) === '2 new updates · Jump to latest', 'two unseen');
    await page.click('#jump');
    await waitFor(async () => (await gap()) <= 1, 'jumped to the end');
    assert.equal(await page.evaluate(() => document.getElementById('jump').hidden), true);
    await page.context().close();
  });

  test('the ends of a run and the desk\'s other lines', async () => {
    const { page, desk } = await linked({ protocol: 1, transports: ['direct'], project: 'Atlas' });
    assert.equal(await text(page, 'title'), 'Codec · Atlas');
    assert.deepEqual(await phase(page), ['live', 'project · Atlas']);
    const cases = [
      ['End', { stop_reason: 'idle' }, ['idle', 'no active run'], null],
      ['End', { stop_reason: 'parked-on-bg' }, ['idle', 'no active run'], null],
      ['End', { stop_reason: 'handed-off' }, ['handoff', 'handed off'], null],
      // A finished run leaves its summary strip.
      ['End', { stop_reason: 'EndTurn' }, ['finished', 'run finished'], ['done · 0 files']],
      ['End', { stop_reason: 'max_tokens' }, ['finished', 'run finished'], ['● finished · max_tokens', 'done · 0 files']],
      ['Handoff', { agent_id: 'agt_scout', agent_name: 'Scout' }, ['handoff', 'handed to Scout'], '→ handed off to Scout'],
      ['Notice', 'Vessarin restarted — same conversation.', ['notice', 'notice'], 'Vessarin restarted — same conversation.'],
      ['Notice', 'Vessarin restarted — same conversation.', ['notice', 'notice'], null],
      ['Error', 'model refused', ['error', 'model refused'], '!errormodel refused'],
    ];
    for (const [type, data, wantPhase, line] of cases) {
      const before = (await entries(page)).length;
      desk.event(type, data);
      desk.event('Dispatch', {});
      await waitFor(async () => (await phase(page)).join() === wantPhase.join(), `${type} ${JSON.stringify(data)}`);
      const now = await entries(page);
      assert.deepEqual(now.slice(before), Array.isArray(line) ? line : line ? [line] : [], `${type} ${JSON.stringify(data)}`);
    }
    assert.equal(await page.evaluate(() => [state.agent, state.lastRunError, document.body.dataset.broken].join()), 'Scout,model refused,1');
    // An error card is left over from a failure: the next open removes it.
    desk.last().ws.close({ code: 1001 });
    await desk.waitConnections(2);
    await waitFor(async () => (await indicator(page)) === 'live', 'live again');
    assert.equal((await entries(page)).some((e) => e.includes('model refused')), false);
    await page.context().close();
  });

  test('cards: a list shows eight rows and the rest as a count; bubbles dedupe on the canonical prompt', async () => {
    const page = await freshPage();
    await page.goto(suite.origin.origin + '/');
    const rows = Array.from({ length: 11 }, (_, i) => ({ title: `t${i}`, text: `row ${i}` }));
    const shown = await page.evaluate((r) => {
      const box = card('', '≡', 'list', 'tag', r);
      const plain = card('', '', '', '', '  ');
      userBubble('Phone: ship it [2 images]');
      const second = userBubble('ship it', true);
      return { rows: box.querySelectorAll('.text > div').length, last: box.querySelector('.text').lastChild.textContent,
        first: box.querySelector('.text > div').textContent, plain: plain.textContent, second,
        bubbles: document.querySelectorAll('#transcript .bubble').length };
    }, rows);
    assert.deepEqual(shown, { rows: 9, last: '+ 3 more', first: 't0 row 0', plain: '•event', second: null, bubbles: 1 });
    await page.context().close();
  });

  test('tapping the banner reconnects at once', async () => {
    const page = await freshPage({ clock: true });
    await page.goto(suite.origin.origin + '/');
    await waitFor(async () => (await indicator(page)) === 'retry', 'the first failure');
    assert.equal((await sockets(page)).length, 1);
    await page.click('#banner');
    await waitFor(async () => (await sockets(page)).length === 2, 'the socket from the tap');
    await page.context().close();
  });

  test('a roster event merges and keeps portraits the new entry leaves empty', async () => {
    const { page, desk } = await linked();
    desk.event('Roster', [{ id: 'agt_lead', displayName: 'Lead', class: 'engineer', avatarUrl: '/avatar/agt_lead', idleAvatarUrl: '/avatar/agt_lead/idle' }]);
    await waitFor(() => page.evaluate(() => state.roster.length === 1), 'the first roster');
    desk.event('Roster', [{ id: 'AGT_LEAD', displayName: 'Lead', class: 'engineer', avatarUrl: '', idleAvatarUrl: '/avatar/agt_lead/calm' },
      { id: 'agt_new', displayName: 'New', avatarUrl: '' }]);
    await waitFor(() => page.evaluate(() => state.roster.length === 2), 'the merged roster');
    assert.deepEqual(await page.evaluate(() => state.roster.map((a) => [a.avatarUrl, a.idleAvatarUrl])),
      [['/avatar/agt_lead', '/avatar/agt_lead/calm'], ['', undefined]]);
    // The device token joins the portraits of the desk only.
    assert.deepEqual(await page.evaluate(() => { state.token = 'abc'; return [portraitUrl('/avatar/a/idle'), portraitUrl('/avatar/a?x=1'), portraitUrl('https://e/x')]; }),
      ['/avatar/a/idle?token=abc', '/avatar/a?x=1&token=abc', 'https://e/x']);
    await page.context().close();
  });

  test('pairing failures: another status and no desk at all', async () => {
    let page = await freshPage();
    await page.route('**/pair', (route) => route.fulfill({ status: 500, body: 'no' }));
    await page.goto(suite.origin.origin + '/?pair=abc');
    await waitFor(async () => (await entries(page)).length >= 1, 'the card');
    let [shown] = await entries(page);
    assert.match(shown, /pairing failed.*500.*Pairing failed on the desktop\./);
    await page.context().close();

    page = await freshPage();
    await page.route('**/pair', (route) => route.abort());
    await page.goto(suite.origin.origin + '/?pair=abc');
    await waitFor(async () => (await entries(page)).length >= 1, 'the card');
    [shown] = await entries(page);
    assert.match(shown, /cannot reach Vessarin to pair.*network.*Open this page from the Tailscale HTTPS URL or the relay link shown in Vessarin, then scan a fresh pairing QR\./);
    // The link is opened anyway, and the pairing card stays.
    await waitFor(async () => (await sockets(page)).length >= 1, 'the socket');
    assert.equal(await page.evaluate(() => localStorage.getItem('halvicor_token')), null);
    await page.context().close();
  });

  test('a newer shell on the desk shows the update pill, the own one none', async () => {
    let page = await freshPage();
    await scriptedDesk(page, /\/watch/);
    await page.goto(suite.origin.origin + '/');
    await waitFor(async () => (await indicator(page)) === 'live', 'live');
    await page.evaluate(() => checkShellVersion());
    assert.equal(await page.evaluate(() => document.getElementById('update').hidden), true);
    await page.context().close();

    page = await freshPage();
    await scriptedDesk(page, /\/watch/);
    await page.route('**/version', (route) => route.fulfill({ contentType: 'application/json', body: '{"shell":"vessarin-codec-other"}' }));
    await page.goto(suite.origin.origin + '/');
    await waitFor(() => page.evaluate(() => !document.getElementById('update').hidden), 'the update pill');
    assert.equal(await text(page, 'update'), '⟳ Update available — tap to reload');
    const reloaded = page.waitForEvent('load');
    await page.click('#update');
    await reloaded;
    await page.context().close();
  });

  test('the connection help names the first case that applies', async () => {
    const page = await freshPage();
    await page.goto(suite.origin.origin + '/');
    const help = (setup) => page.evaluate((s) => {
      Object.assign(state, { phoneToken: '', token: '' }, s.state);
      Object.assign(link, { relayTicket: '', room: '', key: '' }, s.link);
      return connectionHelp();
    }, setup);
    const cases = [
      [{ state: { phoneToken: 'p' }, link: { relayTicket: 't' } }, /^Vessarin desktop is unavailable\. Keep this phone open/],
      [{ link: { relayTicket: 't', room: 'cloud' } }, /^This managed relay pairing link expired or was already used\./],
      [{ link: { room: 'r', key: 'k' } }, /^Relay connection closed\. Check that Vessarin is open, the desktop relay URL still matches/],
      [{ link: { room: 'r' } }, /^Relay link is missing its access key\. Re-scan the relay QR from Vessarin\.$/],
      [{}, /^Vessarin may require pairing\./],
      [{ state: { token: 'x' } }, /^Could not reach the desktop\. Check Tailscale Serve, that Vessarin is running/],
    ];
    for (const [setup, want] of cases) assert.match(await help(setup), want, JSON.stringify(setup));
    await page.context().close();
  });

  test('a socket still connecting after 8 s is dropped and retried after 1.2 s', async () => {
    const page = await freshPage({ clock: true });
    await page.goto(suite.held.origin + '/');
    await waitFor(async () => (await sockets(page)).length === 1, 'the first socket');
    await page.clock.runFor(8000);
    await waitFor(async () => (await sockets(page))[0].closeCall, 'the dropped socket');
    await page.clock.runFor(1199);
    assert.equal((await sockets(page)).length, 1);
    await page.clock.runFor(1);
    await waitFor(async () => (await sockets(page)).length === 2, 'the retry');
    await page.context().close();
  });
});
