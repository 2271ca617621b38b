// The codec deck against a scripted desk: at least a second of dialling,
// an established run at once, parking and hanging up; the frequency and the
// noise hash against references of our own; the memory row; the linking
// overlay under reduced motion.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { peerSkip, waitFor } from './harness.mjs';
import { indicator, playEvents, scriptedDesk, standInSuite } from './stand_in.mjs';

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
});
