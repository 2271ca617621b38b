// The codec deck against a scripted desk: at least a second of dialling,
// an established run at once, parking and hanging up; the frequency and the
// noise hash against references of our own; the memory row; the linking
// overlay under reduced motion.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { peerSkip, waitFor } from './harness.mjs';
import { indicator, playEvents, received, scriptedDesk, standInSuite } from './stand_in.mjs';

const skip = peerSkip();

// 32-bit FNV-1a over the UTF-8 bytes.
function fnv1a(text) {
  let h = 0x811c9dc5n;
  for (const byte of Buffer.from(text, 'utf8')) h = ((h ^ BigInt(byte)) * 0x01000193n) & 0xffffffffn;
  return h;
}
const frequency = (id) => (140 + Number(fnv1a(id) % 450n) / 100).toFixed(2);

// The PCG hash with BigInt arithmetic, its low 24 bits as a fraction.
function pcg(input) {
  const M = 0xffffffffn;
  const s = (BigInt(input >>> 0) * 747796405n + 2891336453n) & M;
  const word = (((s >> ((s >> 28n) + 4n)) ^ s) * 277803737n) & M;
  const out = ((word >> 22n) ^ word) & M;
  return Number(out & 0xffffffn) / 16777215;
}

describe('phone codec deck', { skip }, () => {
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
  const deck = (page) => page.evaluate(() => ({
    mode: document.getElementById('deck-agent').dataset.mode,
    freq: document.getElementById('deck-freq').textContent,
    level: document.getElementById('deck-level').hidden ? null : document.getElementById('deck-level').textContent,
    portrait: new URL(document.getElementById('deck-agent-img').src).pathname,
    bars: document.getElementById('deck-bars').dataset.lit,
    linking: !document.getElementById('deck-linking').hidden,
  }));
  const lead = { id: 'agt_lead', displayName: 'Lead', level: 3, class: 'architect', color: '#ffb020' };

  test('a run dials for a second before it lights; an established run lights at once', async () => {
    const { page, desk } = await linked({ clock: true });
    const start = await deck(page);
    assert.deepEqual([start.mode, start.freq, start.portrait, start.bars, start.linking],
      ['idle', '---.--', '/codec/agent.jpg', '0', false]);
    desk.event('RunStart', { agent: lead });
    await waitFor(async () => (await deck(page)).mode === 'dialling', 'dialling');
    await page.clock.runFor(200);
    desk.event('Text', 'hello');
    await waitFor(async () => (await page.evaluate(() => document.querySelector('#transcript').textContent)).includes('hello'), 'text');
    let now = await deck(page);
    assert.equal(now.mode, 'dialling');
    assert.match(now.freq, /^\d{3}\.\d{2}$/);
    assert.equal(now.bars, '1');
    await page.clock.runFor(780);
    assert.equal((await deck(page)).mode, 'dialling');
    await page.clock.runFor(40);
    now = await deck(page);
    assert.equal(now.mode, 'connected');
    assert.equal(now.freq, frequency('agt_lead'));
    assert.equal(now.level, 'LVL 3 architect');
    // Parked: the agent stays on the deck, not running.
    desk.event('End', { stop_reason: 'parked-on-bg' });
    await waitFor(async () => (await deck(page)).mode === 'idle', 'parked');
    now = await deck(page);
    assert.equal(now.level, 'LVL 3 architect');
    assert.equal(now.freq, '---.--');
    // An established run lights at once; "done" hangs up.
    desk.event('RunStart', { established: true, agent: { id: 'agt_scout', displayName: 'Scout' } });
    await waitFor(async () => (await deck(page)).mode === 'connected', 'connected at once');
    assert.equal((await deck(page)).freq, frequency('agt_scout'));
    desk.event('End', { stop_reason: 'done' });
    await waitFor(async () => (await deck(page)).level === null, 'hung up');
    assert.deepEqual(await deck(page), { mode: 'idle', freq: '---.--', level: null, portrait: '/codec/agent.jpg', bars: '0',
      linking: false });
    await page.context().close();
  });

  test('the frequency is the id\'s FNV-1a, again after a reload; without an id that of "operator"', async () => {
    const { page, desk } = await linked();
    await playEvents(page, desk, [['RunStart', { established: true, agent: lead }]]);
    assert.equal((await deck(page)).freq, frequency('agt_lead'));
    assert.equal(frequency('agt_lead'), (140 + Number(fnv1a('agt_lead') % 450n) / 100).toFixed(2));
    await page.reload();
    await waitFor(async () => (await indicator(page)) === 'live', 'live again');
    await playEvents(page, desk, [['RunStart', { established: true, agent: lead }]]);
    assert.equal((await deck(page)).freq, frequency('agt_lead'));
    await playEvents(page, desk, [['End', { stop_reason: 'done' }], ['RunStart', { established: true, agent: { displayName: 'Nobody' } }]]);
    assert.equal((await deck(page)).freq, frequency('operator'));
    const inputs = [0, 1, 2, 13, 0x51ed2a9f, 0xbeef, 0x1234, 0xffffffff, 123456789, 2 ** 31];
    const got = await page.evaluate((xs) => xs.map((x) => pcgHash(x)), inputs);
    assert.deepEqual(got, inputs.map(pcg));
    const fnvGot = await page.evaluate(() => ['', 'a', 'agt_lead', 'operator', 'Ω'].map((t) => fnv1a(t)));
    assert.deepEqual(fnvGot, ['', 'a', 'agt_lead', 'operator', 'Ω'].map((t) => Number(fnv1a(t))));
    await page.context().close();
  });

  test('the memory row: ring, badge and the two lights', async () => {
    const { page, desk } = await linked({ clock: true });
    const ring = () => page.evaluate(() => document.getElementById('deck-ring').getAttribute('stroke-dasharray'));
    const cases = [[{ strength: 0.5 }, '37.7 75.4'], [0.5, '37.7 75.4'], [{ strength: 1.7 }, '75.4 75.4'],
      [{ strength: -2 }, '0 75.4'], [{ strength: 'x' }, '0 75.4'], [null, '0 75.4'], [{ strength: 1 }, '75.4 75.4'], ['x', '0 75.4']];
    for (const [data, dash] of cases) {
      desk.event('MemoryStrength', data);
      desk.event('Notice', 'n');
      await waitFor(async () => (await ring()) === dash, `${JSON.stringify(data)} → ${dash}`, 5000);
    }
    const badge = () => page.evaluate(() => { const b = document.getElementById('deck-badge'); return b.hidden ? null : b.textContent; });
    const memories = (n) => Array.from({ length: n }, (_, i) => ({ id: `m${i}`, kind: 'fact', origin: 'project', text: 't', flags: [], via: [], aliases: [] }));
    desk.event('Recalled', memories(150));
    await waitFor(async () => (await badge()) === '99', 'badge 99');
    desk.event('Recalled', memories(7));
    await waitFor(async () => (await badge()) === '7', 'badge 7');
    desk.event('Recalled', []);
    await waitFor(async () => (await badge()) === null, 'no badge');
    const lights = () => page.evaluate(() => [document.getElementById('deck-led-memory').dataset.on, document.getElementById('deck-led-file').dataset.on]);
    desk.event('RunStart', { established: true });
    desk.event('ToolStart', { id: 't1', name: 'memoryRecall', summary: 'recall' });
    await waitFor(async () => (await lights())[0] === '1', 'the memory light');
    assert.deepEqual(await lights(), ['1', '0']);
    await page.clock.runFor(410);
    assert.deepEqual(await lights(), ['1', '0']);
    await page.clock.runFor(20);
    assert.deepEqual(await lights(), ['0', '0']);
    desk.event('ToolStart', { id: 't2', name: 'Read', summary: 'Read a' });
    await waitFor(async () => (await lights())[1] === '1', 'the file light');
    assert.deepEqual(await lights(), ['0', '1']);
    await page.context().close();
  });

  test('the operator bubble jumps to and flashes the matching operator bubble', async () => {
    const { page, desk } = await linked();
    await playEvents(page, desk, [['RunStart', { established: true, prompt: 'first ask' }], ['End', { stop_reason: 'done' }],
      ['RunStart', { established: true, prompt: 'second ask' }]]);
    await page.click('#deck-operator-bubble-button');
    assert.equal(await page.textContent('#deck-operator-bubble .speech-text'), 'second ask');
    await page.click('#deck-operator-bubble');
    const flashed = await page.evaluate(() => [...document.querySelectorAll('#transcript .bubble[data-flash="1"]')].map((b) => b.textContent));
    assert.deepEqual(flashed, ['second ask']);
    assert.equal(await page.evaluate(() => document.getElementById('deck-operator-bubble').hidden), true);
    await page.context().close();
  });

  test('reduced motion: the overlay text shows at once and the rain stays blank', async () => {
    const page = await suite.freshPage({ clock: true });
    await page.emulateMedia({ reducedMotion: 'reduce' });
    // No desk: the page stays linking.
    await page.routeWebSocket(/\/watch/, () => {});
    await page.goto(suite.origin.origin + '/');
    await page.clock.runFor(500);
    const shown = await page.evaluate(() => ({
      linking: !document.getElementById('deck-linking').hidden,
      text: document.getElementById('deck-linking-text').textContent,
      blank: (() => {
        const c = document.getElementById('deck-rain');
        if (!c.width || !c.height) return true;
        const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        return px.every((v) => v === 0);
      })(),
    }));
    assert.deepEqual(shown, { linking: true, text: 'Connecting to mainframe', blank: true });
    await page.context().close();
  });

  // The burst windows with the reference hash: amount at `t` seconds while
  // connected.
  function burstAmount(t) {
    const w = Math.floor(t / 0.6);
    if (pcg((w ^ 0x51ed2a9f) >>> 0) < 0.86) return 0;
    const length = 0.10 + 0.16 * pcg((w ^ 0xbeef) >>> 0);
    const into = t - w * 0.6;
    if (into >= length) return 0;
    return (0.55 + 0.45 * pcg((w ^ 0x1234) >>> 0)) * (1 - into / length);
  }
  const glitchCanvas = (page) => page.evaluate(() => {
    const c = document.getElementById('deck-glitch');
    if (!c.width || !c.height) return { painted: false, shown: deck.glitchShown };
    const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    return { painted: px.some((v) => v !== 0), shown: deck.glitchShown };
  });

  test('the portrait glitch: heavy while dialling unknown, bursts while connected, none under reduced motion', async () => {
    const { page, desk } = await linked();
    // The amounts against the reference, over windows with and without bursts.
    const times = [];
    for (let t = 0; t < 60; t += 0.037) times.push(t);
    const got = await page.evaluate((ts) => {
      view.running = true;
      state.agentAssigned = true;
      const out = ts.map((t) => glitchAmount(t).amount);
      view.running = false;
      state.agentAssigned = false;
      return out;
    }, times);
    const want = times.map(burstAmount);
    got.forEach((a, i) => assert.ok(Math.abs(a - want[i]) < 1e-9, `amount at ${times[i]}`));
    assert.ok(want.some((a) => a > 0) && want.some((a) => a === 0));
    const heavy = await page.evaluate(() => {
      const known = state.activeAgent;
      state.activeAgent = null;
      view.running = true;
      const a = glitchAmount(3.3).amount;
      view.running = false;
      state.activeAgent = known;
      return a;
    });
    assert.ok(Math.abs(heavy - (0.62 + 0.33 * pcg(Math.floor(3.3 * 13)))) < 1e-9);
    // Dialling with no agent known: painted bands on the portrait (the
    // stand-in origin serves no portraits; the devserver's is routed in).
    await page.route(/\/codec\/agent\.jpg/, async (route) => {
      const reply = await fetch(suite.server.address + '/codec/agent.jpg');
      await route.fulfill({ status: reply.status, contentType: 'image/jpeg', body: Buffer.from(await reply.arrayBuffer()) });
    });
    await page.evaluate(() => new Promise((resolve) => {
      const img = document.getElementById('deck-agent-img');
      img.onload = img.onerror = resolve;
      img.src = '/codec/agent.jpg?fresh';
      state.activeAgent = null;
      state.roster = [];
    }));
    desk.event('RunStart', {});
    await waitFor(async () => (await glitchCanvas(page)).painted, 'the glitch painted');
    desk.event('End', { stop_reason: 'done' });
    await waitFor(async () => !(await glitchCanvas(page)).painted, 'the glitch cleared');
    await page.context().close();
    // Reduced motion: never a glitch.
    const calm = await linked();
    await calm.page.emulateMedia({ reducedMotion: 'reduce' });
    await playEvents(calm.page, calm.desk, [['RunStart', {}], ['Text', 'hi']]);
    for (let i = 0; i < 5; i += 1) {
      await calm.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      assert.deepEqual(await glitchCanvas(calm.page), { painted: false, shown: 0 });
    }
    await calm.page.context().close();
  });

  test('the agent bubble: the open question\'s form, else the last reply that jumps to its paragraph', async () => {
    const { page, desk } = await linked();
    const button = () => page.evaluate(() => {
      const b = document.getElementById('deck-agent-bubble-button');
      return b.hidden ? null : b.dataset.urgent;
    });
    assert.equal(await button(), null);
    await playEvents(page, desk, [['RunStart', { established: true, agent: lead }], ['AskUser', { id: 'q1', question: 'Which one?', options: ['A', 'B'] }]]);
    assert.equal(await button(), '1');
    await page.click('#deck-agent-bubble-button');
    assert.equal(await page.textContent('#deck-agent-bubble .question'), 'Which one?');
    await page.click('#deck-agent-bubble .chip >> text=B');
    await waitFor(() => received(desk.last(), 'Answer').length === 1, 'the answer');
    assert.deepEqual(received(desk.last(), 'Answer')[0].data, { id: 'q1', text: 'B' });
    assert.equal(await page.evaluate(() => document.getElementById('deck-agent-bubble').hidden), true);
    assert.equal(await page.locator('#transcript .ask').count(), 0);
    await playEvents(page, desk, [['Text', 'Here is the plan.']]);
    assert.equal(await button(), '0');
    await page.click('#deck-agent-bubble-button');
    assert.equal(await page.textContent('#deck-agent-bubble .speech-head'), 'AGENT · tap to jump to this message');
    assert.equal(await page.textContent('#deck-agent-bubble .speech-text'), 'Here is the plan.');
    // Opening the operator's closes the agent's.
    await page.click('#deck-agent-bubble');
    assert.equal(await page.locator('#transcript .node[data-kind="assistant"][data-flash="1"]').count(), 1);
    assert.equal(await page.evaluate(() => document.getElementById('deck-agent-bubble').hidden), true);
    await page.context().close();
  });

  test('the specialists strip: consulting faces and names, the peek, and hidden when the run ends', async () => {
    const { page, desk } = await linked();
    const strip = () => page.evaluate(() => {
      const s = document.getElementById('deck-delegates');
      return s.hidden ? null : [s.querySelector('.word').textContent, s.querySelectorAll('.face').length,
        s.querySelector('.faces').textContent.replace(/^[A-Z?]+/, ''), s.querySelector('.names').textContent];
    });
    await playEvents(page, desk, [['RunStart', { established: true, agent: lead }]]);
    assert.equal(await strip(), null);
    await playEvents(page, desk, [['ToolStart', { id: 'd1', name: 'Delegate', summary: 'Delegate → Scout: map the repo' }]]);
    assert.deepEqual((await strip()).slice(0, 2), ['Consulting', 1]);
    assert.equal((await strip())[3], 'Scout');
    await playEvents(page, desk, [['ToolStart', { id: 'd2', name: 'Delegate', summary: 'delegate->Reviewer' }],
      ['ToolStart', { id: 'd3', name: 'Delegate', summary: 'Delegate → scout: again' }],
      ['ToolStart', { id: 'd4', name: 'Delegate', summary: 'Delegate → Builder: build' }],
      ['ToolStart', { id: 'd5', name: 'Delegate', summary: 'Delegate → Tester: test' }]]);
    const now = await strip();
    assert.equal(now[1], 3);
    assert.equal(now[3], 'Scout · Reviewer +2');
    assert.match(await page.textContent('#deck-delegates .faces'), /\+1$/);
    await page.click('#deck-delegates');
    const peek = await page.evaluate(() => {
      const sheet = document.querySelector('[data-sheet="delegates"]');
      return [sheet.querySelector('.kicker').textContent,
        ...[...sheet.querySelectorAll('.delegate-row')].map((r) => `${r.querySelector('.name').textContent}: ${r.querySelector('.task').textContent}`)];
    });
    assert.equal(peek[0], 'CONSULTING · live');
    assert.equal(peek.length, 5);
    assert.ok(peek[1].startsWith('Scout: '));
    await page.evaluate(() => document.querySelector('[data-sheet="delegates"]').remove());
    await playEvents(page, desk, [['End', { stop_reason: 'done' }]]);
    assert.equal(await strip(), null);
    await page.context().close();
  });
});
