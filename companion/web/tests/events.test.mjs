// The page against a scripted desk (page.routeWebSocket on an origin of our
// own): the link watch, resyncs, the replay, project and chat switching with
// the transcript stash, unknown events and bad input.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { peerSkip, waitFor } from './harness.mjs';
import { entries, indicator, phase, received, scriptedDesk, standInSuite, text } from './stand_in.mjs';

const skip = peerSkip();

describe('phone link, scripted desk', { skip }, () => {
  const suite = standInSuite();

  // A page on a paused clock, linked to a desk that answered its Hello.
  async function linkedPage(deskOptions = {}, { clock = true } = {}) {
    const page = await suite.freshPage({ clock });
    const desk = await scriptedDesk(page, /\/watch/, deskOptions);
    await page.goto(suite.origin.origin + '/');
    await desk.waitConnections(1);
    if (deskOptions.hello !== null) await waitFor(async () => (await indicator(page)) === 'live', 'live');
    return { page, desk };
  }

  test('a Ping every 15 s; 28 s of silence closes and reconnects', async () => {
    const { page, desk } = await linkedPage({ pong: false });
    const first = desk.last();
    assert.deepEqual(first.received[0], { type: 'Resync' });
    await page.clock.runFor(14_999);
    assert.equal(received(first, 'Ping').length, 0);
    await page.clock.runFor(1);
    await waitFor(() => received(first, 'Ping').length === 1, 'the first ping');
    assert.equal(first.closed, null, 'still open after 15 s of silence');
    await page.clock.runFor(15_000);
    await waitFor(() => first.closed, 'the silent socket closed');
    // The page hears its own close on a later turn of its (paused) clock.
    let waited = 0;
    await waitFor(async () => {
      if ((await indicator(page)) === 'retry') return true;
      await page.clock.runFor(1);
      waited += 1;
      return false;
    }, 'the page saw the close');
    await page.clock.runFor(1750 - waited);
    await desk.waitConnections(2);
    await waitFor(() => received(desk.last(), 'Resync').length === 1, 'the resync on the new socket');
    await page.context().close();
  });

  test('Pongs keep the link open', async () => {
    const { page, desk } = await linkedPage();
    await page.clock.runFor(15_000);
    await waitFor(() => received(desk.last(), 'Ping').length === 1, 'ping 1');
    await page.clock.runFor(15_000);
    await waitFor(() => received(desk.last(), 'Ping').length === 2, 'ping 2');
    await page.clock.runFor(15_000);
    await waitFor(() => received(desk.last(), 'Ping').length === 3, 'ping 3');
    assert.equal(desk.connections.length, 1);
    assert.equal(desk.last().closed, null);
    await page.context().close();
  });

  test('an open socket without a desk frame waits, then closes after 12 s', async () => {
    const { page, desk } = await linkedPage({ hello: null });
    assert.equal(await indicator(page), 'linking');
    assert.deepEqual(await phase(page), ['linking', 'waiting for desktop']);
    await page.clock.runFor(4000);
    await waitFor(async () => (await text(page, 'banner')).startsWith('Waiting for Vessarin to answer…'), 'the waiting text');
    await page.clock.runFor(7999);
    assert.equal(desk.last().closed, null);
    await page.clock.runFor(1);
    await waitFor(() => desk.last().closed, 'the close after 12 s');
    await page.context().close();
  });

  test('coming back to the foreground resyncs once per 750 ms', async () => {
    const { page, desk } = await linkedPage();
    const foreground = () => page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await foreground();
    await foreground();
    await waitFor(() => received(desk.last(), 'Resync').length === 2, 'the foreground resync');
    await page.clock.runFor(749);
    await foreground();
    await page.clock.runFor(1);
    await foreground();
    await waitFor(() => received(desk.last(), 'Resync').length === 3, 'the second foreground resync');
    assert.equal(received(desk.last(), 'Resync').length, 3);
    await page.context().close();
  });

  test('a 1013 close from the desk reconnects and resyncs', async () => {
    const { page, desk } = await linkedPage();
    desk.last().ws.close({ code: 1013, reason: 'lagged' });
    await waitFor(async () => (await indicator(page)) === 'retry', 'retry');
    await page.clock.runFor(1750);
    await desk.waitConnections(2);
    await waitFor(() => received(desk.last(), 'Resync').length === 1, 'the resync');
    await waitFor(async () => (await indicator(page)) === 'live', 'live again');
    // Not the first failure: no "connection blocked" card.
    assert.deepEqual(await entries(page), []);
    await page.context().close();
  });

  test('the replay hides harness texts and re-adds the prompt the desk has not recorded', async () => {
    const { page, desk } = await linkedPage({}, { clock: false });
    desk.event('Projects', [{ name: 'Proj', root: '/w/proj', active: true, running: false }]);
    await waitFor(async () => (await text(page, 'title')) === 'Codec · Proj', 'the project title');
    // The phone's own prompt, sent before the desk's snapshot.
    assert.equal(await page.evaluate(() => send({ type: 'Prompt', data: { text: 'fix the build', images: [] } })), true);
    desk.event('RemoteHistory', { root: '/elsewhere', items: [{ User: 'not ours' }] });
    desk.event('RemoteHistory', { root: '/w/proj', items: [
      { User: 'first ask' }, { User: 'Before we wrap up, summarise' }, { User: '[system] tick' }, { User: 'Harness: x' },
      'plain string prompt', { Assistant: 'Here you go.\n\nLesson recorded: none' }, { Assistant: { content: 'second' } },
      { Notice: 'Vessarin restarted — same conversation.' }, { Action: { name: 'Read', summary: 'a', result: 'b', ok: true } },
    ] });
    await waitFor(async () => (await entries(page)).length >= 8, 'the replay');
    // In focus mode (the default) the replayed action is one closed card.
    assert.deepEqual(await entries(page), ['— catching up · conversation —', 'first ask', 'plain string prompt', 'Here you go.',
      'second', 'Vessarin restarted — same conversation.', '+Read and updated files 1 action · complete>+ Reviewed project files · a', 'fix the build']);
    assert.deepEqual(await phase(page), ['prompt', 'prompt sent']);
    assert.equal(await page.evaluate(() => view.running), true);
    assert.equal(await page.evaluate(() => document.getElementById('hint').hidden), true);
    // A replay of a chat that already shows, without a resync asked: nothing replaced.
    desk.event('RemoteHistory', { root: '/w/proj', items: [{ User: 'other' }] });
    desk.event('Notice', 'after');
    await waitFor(async () => (await entries(page)).includes('after'), 'the notice');
    assert.equal((await entries(page)).includes('other'), false);
    await page.context().close();
  });

  test('a project switch stashes and resyncs, a chat switch restores without one', async () => {
    const { page, desk } = await linkedPage({}, { clock: false });
    const projects = (root, name) => desk.event('Projects', [{ name, root, active: true, running: null }]);
    const sessions = (seq) => desk.event('Sessions', [{ seq, label: `chat ${seq}`, running: false, needs_you: false, active: true, console: false }]);
    const resyncs = () => received(desk.last(), 'Resync').length;
    projects('/a/Proj', 'Proj');
    sessions(1);
    desk.event('Notice', 'in Proj chat 1');
    await waitFor(async () => (await entries(page)).includes('in Proj chat 1'), 'the first notice');
    let before = resyncs();
    projects('/a/proj', 'proj');
    await waitFor(() => resyncs() === before + 1, 'the project switch resync');
    await waitFor(async () => (await entries(page)).length === 0, 'the reset view');
    sessions(1);
    desk.event('Notice', 'in proj chat 1');
    await waitFor(async () => (await entries(page)).includes('in proj chat 1'), 'the second notice');
    // Back to /a/Proj: its own stash, not the one of /a/proj; and a resync.
    before = resyncs();
    projects('/a/Proj', 'Proj');
    await waitFor(() => resyncs() === before + 1, 'the resync');
    sessions(1);
    await waitFor(async () => (await entries(page)).includes('in Proj chat 1'), 'the stash of /a/Proj');
    assert.deepEqual(await entries(page), ['in Proj chat 1']);
    assert.equal(await page.evaluate(() => state.needResync), true);

    // Chats: 2 is new (cleared, replay asked), 1 comes back from the stash.
    sessions(2);
    await waitFor(async () => (await entries(page)).length === 0, 'chat 2 empty');
    assert.deepEqual(await phase(page), ['live', 'chat · chat 2']);
    desk.event('Notice', 'in chat 2');
    await waitFor(async () => (await entries(page)).includes('in chat 2'), 'the chat 2 notice');
    before = resyncs();
    sessions(1);
    await waitFor(async () => (await entries(page)).includes('in Proj chat 1'), 'chat 1 restored');
    assert.equal(resyncs(), before);
    assert.equal(await page.evaluate(() => [state.keepTranscript, state.needResync].join()), 'true,false');
    // A replay after a restore leaves the restored transcript alone.
    desk.event('RemoteHistory', { root: '/a/Proj', items: [{ User: 'replayed' }] });
    desk.event('Notice', 'mark');
    await waitFor(async () => (await entries(page)).includes('mark'), 'the mark');
    assert.equal((await entries(page)).includes('replayed'), false);
    await page.context().close();
  });

  test('the stash keeps 16 chats and drops the oldest', async () => {
    const { page, desk } = await linkedPage({}, { clock: false });
    desk.event('Projects', [{ name: 'P', root: '/p', active: true, running: false }]);
    for (let seq = 1; seq <= 18; seq += 1) {
      desk.event('Sessions', [{ seq, label: `c${seq}`, running: false, needs_you: false, active: true, console: false }]);
      desk.event('Notice', `chat ${seq}`);
    }
    await waitFor(async () => (await entries(page)).includes('chat 18'), 'the last chat');
    // Chats 1 to 17 were stashed; 1 was dropped for the 17th entry.
    assert.deepEqual(await page.evaluate(() => [...stash.keys()]), Array.from({ length: 16 }, (_, i) => `/p::${i + 2}`));
    await page.context().close();
  });

  test('unknown events become cards that a reconnect removes; bad frames change nothing', async () => {
    const { page, desk } = await linkedPage({}, { clock: false });
    desk.last().ws.send('no json at all');
    desk.last().ws.send('{"type":"Event"}');
    desk.last().ws.send('{"type":"Event","data":7}');
    desk.last().ws.send('[1,2]');
    desk.event('End', null);
    desk.event('Handoff', {});
    desk.event('Projects', [{ name: 'no root', active: true }]);
    desk.event('Sessions', [{ active: true }]);
    desk.event('RemoteHistory', { root: '/x' });
    desk.event('Roster', 'not a list');
    desk.event('Notice', null);
    desk.event('Hello', {});
    desk.event('Shiny', { a: 1 });
    desk.last().ws.send(JSON.stringify({ type: 'Event', data: { type: 'Big', data: 'x'.repeat(5 * 1024 * 1024) } }));
    desk.event('Notice', 'still here');
    await waitFor(async () => (await entries(page)).includes('still here'), 'the last notice');
    const shown = await entries(page);
    assert.ok(shown.includes('● finished · done'));
    assert.ok(shown.includes('→ handed off to another agent'));
    const unhandled = await page.evaluate(() => [...document.querySelectorAll('[data-unhandled]')].map((c) => c.querySelector('.tag').textContent));
    assert.deepEqual(unhandled, ['Shiny', 'Big']);
    assert.equal(await indicator(page), 'live');
    desk.last().ws.close({ code: 1011 });
    await waitFor(async () => (await indicator(page)) === 'retry', 'retry');
    await desk.waitConnections(2);
    await waitFor(async () => (await indicator(page)) === 'live', 'live again');
    assert.equal(await page.evaluate(() => document.querySelectorAll('[data-unhandled]').length), 0);
    await page.context().close();
  });

  test('a storage that throws reads as the defaults', async () => {
    const page = await suite.freshPage();
    await page.addInitScript(() => {
      const fail = () => { throw new DOMException('blocked', 'SecurityError'); };
      Object.defineProperty(window, 'localStorage', { get: fail });
    });
    const desk = await scriptedDesk(page, /\/watch/);
    await page.goto(suite.origin.origin + '/');
    await desk.waitConnections(1);
    await waitFor(async () => (await indicator(page)) === 'live', 'live');
    assert.equal(desk.last().url.endsWith('/watch'), true, 'no token');
    assert.equal(await page.evaluate(() => [focusMode(), awayRules().completion, pushEnabled()].join()), 'true,false,false');
    await page.context().close();
  });
});
