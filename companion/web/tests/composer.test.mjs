// The composer against a scripted desk: sending, queueing, steering and
// stopping, the hold fan, photos made in the browser, the two palettes, the
// run settings, the preferences, dictation and an offline phone; then the
// frames as the devserver takes them.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { Devserver, launchBrowser, pairedToken, peerSkip, waitFor } from './harness.mjs';
import { entries, indicator, playEvents, received, scriptedDesk, standInSuite } from './stand_in.mjs';

const skip = peerSkip();

// An image drawn in the page (noise, so it does not shrink to nothing),
// as the bytes of the given type.
async function makeImage(page, width, height, type, quality = 0.92) {
  const b64 = await page.evaluate(async ([w, h, t, q]) => {
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const ctx = canvas.getContext('2d');
    const grad = ctx.createLinearGradient(0, 0, w, h);
    grad.addColorStop(0, '#204060');
    grad.addColorStop(1, '#e0c080');
    ctx.fillStyle = grad;
    ctx.fillRect(0, 0, w, h);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, t, q));
    const bytes = new Uint8Array(await blob.arrayBuffer());
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }, [width, height, type, quality]);
  return Buffer.from(b64, 'base64');
}

// The width and height in a JPEG's frame header.
function jpegSize(bytes) {
  assert.equal(bytes.readUInt16BE(0), 0xffd8, 'a JPEG');
  let at = 2;
  while (at < bytes.length) {
    const marker = bytes.readUInt16BE(at);
    const length = bytes.readUInt16BE(at + 2);
    if (marker >= 0xffc0 && marker <= 0xffc3) return [bytes.readUInt16BE(at + 7), bytes.readUInt16BE(at + 5)];
    at += 2 + length;
  }
  throw new Error('no frame header');
}

const dataUrlBytes = (url) => Buffer.from(url.slice(url.indexOf(',') + 1), 'base64');
const png = (name, buffer) => ({ name, mimeType: 'image/png', buffer });

describe('phone composer', { skip }, () => {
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
  const sent = (desk, type) => received(desk.last(), type);
  const sendButton = (page) => page.evaluate(() => {
    const b = document.getElementById('send');
    return { glyph: b.textContent, mode: b.dataset.mode, disabled: b.disabled, title: b.title };
  });
  const bubbles = (page) => page.evaluate(() => [...document.querySelectorAll('#transcript .bubble')].map((b) => b.textContent));
  const palette = (page) => page.evaluate(() => {
    const p = document.getElementById('palette');
    return p.hidden ? null : [...p.children].map((r) => (r.querySelector('b') ? r.querySelector('b').textContent : r.textContent));
  });
  const running = (page, desk) => playEvents(page, desk, [['RunStart', { established: true }]]);

  test('idle: Enter sends the prompt with its photos; the desk\'s replay of it adds no bubble', async () => {
    const { page, desk } = await linked();
    assert.deepEqual(await sendButton(page), { glyph: '↑', mode: 'idle', disabled: true, title: 'Type a prompt to send' });
    const a = await makeImage(page, 64, 48, 'image/png');
    await page.setInputFiles('#file-images', [png('a.png', a), png('b.png', a)]);
    await waitFor(() => page.evaluate(() => state.pendingImages.length === 2), 'two photos');
    assert.equal(await page.locator('#thumbs .thumb').count(), 2);
    await page.fill('#prompt', 'hello desk');
    assert.equal((await sendButton(page)).title, 'Send  (Enter)');
    await page.press('#prompt', 'Enter');
    await waitFor(() => sent(desk, 'Prompt').length === 1, 'the prompt');
    const frame = sent(desk, 'Prompt')[0].data;
    assert.equal(frame.text, 'hello desk');
    assert.equal(frame.images.length, 2);
    assert.ok(frame.images.every((u) => u.startsWith('data:image/')));
    assert.deepEqual(await bubbles(page), ['hello desk [2 images]']);
    assert.equal(await page.inputValue('#prompt'), '');
    assert.equal(await page.evaluate(() => state.pendingImages.length), 0);
    assert.deepEqual(await page.evaluate(() => [state.phase, state.phaseDetail]), ['prompt', 'prompt sent']);
    await playEvents(page, desk, [['RunStart', { prompt: 'Phone: hello desk' }]]);
    assert.deepEqual(await bubbles(page), ['hello desk [2 images]']);
    await playEvents(page, desk, [['RemoteHistory', { items: [{ User: 'Phone: hello desk' }] }]]);
    assert.equal((await bubbles(page)).length, 1);
    await page.context().close();
  });

  test('running: a tap queues, or steers by preference; an empty field stops once', async () => {
    const { page, desk } = await linked();
    await running(page, desk);
    await page.fill('#prompt', 'next thing');
    assert.deepEqual(await sendButton(page), { glyph: '◗', mode: 'queue', disabled: false,
      title: 'Queue — run after current work (hold for Steer)' });
    await page.click('#send');
    await waitFor(() => sent(desk, 'QueuePrompt').length === 1, 'queued');
    assert.deepEqual(sent(desk, 'QueuePrompt')[0].data, { text: 'next thing', images: [] });
    assert.ok((await entries(page)).includes('◷ queued · next thing'));
    assert.equal(await page.evaluate(() => state.phaseDetail), 'prompt queued');
    // Steer: only the text travels, the photos stay for the next prompt.
    await page.evaluate(() => setBusySendPref('steer'));
    const a = await makeImage(page, 32, 32, 'image/png');
    await page.setInputFiles('#file-images', [png('a.png', a), png('b.png', a)]);
    await waitFor(() => page.evaluate(() => state.pendingImages.length === 2), 'two photos');
    await page.fill('#prompt', 'look left');
    assert.equal((await sendButton(page)).glyph, '↳');
    await page.click('#send');
    await waitFor(() => sent(desk, 'Steer').length === 1, 'steered');
    assert.deepEqual(sent(desk, 'Steer')[0].data, { text: 'look left' });
    assert.ok((await bubbles(page)).includes('↳ steer: look left'));
    assert.equal(await page.evaluate(() => state.pendingImages.length), 2);
    // Stop, then nothing until the run ends.
    assert.deepEqual(await sendButton(page), { glyph: '■', mode: 'stop', disabled: false, title: 'Stop the running agent' });
    await page.click('#send');
    await waitFor(() => sent(desk, 'Cancel').length === 1, 'cancelled');
    assert.ok((await entries(page)).includes('■ stop requested · waiting for agent to halt'));
    assert.deepEqual(await sendButton(page), { glyph: '■', mode: 'stopping', disabled: true, title: 'Stopping…' });
    await page.evaluate(() => doPrimary());
    assert.equal(sent(desk, 'Cancel').length, 1);
    await playEvents(page, desk, [['End', { stop_reason: 'cancelled' }]]);
    assert.equal((await sendButton(page)).mode, 'send');
    await page.context().close();
  });

  test('holding the button 320 ms opens the fan; release runs the highlighted action', async () => {
    const { page, desk } = await linked({ clock: true });
    await running(page, desk);
    await page.fill('#prompt', 'held');
    const box = await page.locator('#send').boundingBox();
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    // A release before 320 ms is a plain tap (queue by default).
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.clock.runFor(300);
    assert.equal(await page.locator('#fan').isHidden(), true);
    await page.mouse.up();
    await waitFor(() => sent(desk, 'QueuePrompt').length === 1, 'a plain tap');
    // Held: both, the preferred one marked and highlighted.
    await page.fill('#prompt', 'held again');
    await page.mouse.down();
    await page.clock.runFor(320);
    const rows = await page.evaluate(() => [...document.querySelectorAll('#fan .fan-row')].map((r) => [r.querySelector('b').textContent,
      r.dataset.active]));
    assert.deepEqual(rows, [['Queue · default', '1'], ['Steer', '0']]);
    // Sliding onto Steer and releasing there steers; the click is swallowed.
    const steer = await page.locator('#fan .fan-row[data-act="steer"]').boundingBox();
    await page.mouse.move(steer.x + steer.width / 2, steer.y + steer.height / 2);
    await page.mouse.up();
    await waitFor(() => sent(desk, 'Steer').length === 1, 'steered from the fan');
    assert.equal(sent(desk, 'Steer')[0].data.text, 'held again');
    assert.equal(sent(desk, 'QueuePrompt').length, 1);
    assert.equal(await page.locator('#fan').isHidden(), true);
    await page.context().close();
  });

  test('photos: four at most, a small JPEG kept byte for byte, a large PNG re-encoded, a huge file refused', async () => {
    const { page, desk } = await linked();
    const small = await makeImage(page, 40, 30, 'image/png');
    await page.setInputFiles('#file-images', [1, 2, 3, 4, 5].map((n) => png(`p${n}.png`, small)));
    await waitFor(() => page.evaluate(() => state.pendingImages.length === 4), 'four photos');
    const before = (await entries(page)).length;
    assert.ok(!(await entries(page)).some((e) => e.includes('images per message')));
    await page.setInputFiles('#file-images', [png('p6.png', small)]);
    await waitFor(async () => (await entries(page)).includes('up to 4 images per message'), 'the full line');
    assert.equal((await entries(page)).length, before + 1);
    await page.evaluate(() => { state.pendingImages = []; paintThumbs(); });
    // Not an image: skipped without a word.
    await page.setInputFiles('#file-images', [{ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hi') }]);
    // A 1,000 x 800 JPEG of 300 KB (padded after its end marker) is kept.
    let jpeg = await makeImage(page, 1000, 800, 'image/jpeg', 0.9);
    assert.ok(jpeg.length < 300 * 1024);
    jpeg = Buffer.concat([jpeg, Buffer.alloc(300 * 1024 - jpeg.length)]);
    await page.setInputFiles('#file-images', [{ name: 'kept.jpg', mimeType: 'image/jpeg', buffer: jpeg }]);
    await waitFor(() => page.evaluate(() => state.pendingImages.length === 1), 'the JPEG');
    assert.ok(dataUrlBytes(await page.evaluate(() => state.pendingImages[0])).equals(jpeg));
    // A 4,000 x 3,000 PNG arrives as a 1,280 x 960 JPEG.
    const big = await makeImage(page, 4000, 3000, 'image/png');
    await page.setInputFiles('#file-images', [png('big.png', big)]);
    await waitFor(() => page.evaluate(() => state.pendingImages.length === 2), 'the PNG');
    const url = await page.evaluate(() => state.pendingImages[1]);
    assert.ok(url.startsWith('data:image/jpeg'));
    assert.deepEqual(jpegSize(dataUrlBytes(url)), [1280, 960]);
    // Over 20 MB: refused.
    await page.setInputFiles('#file-images', [png('huge.png', Buffer.alloc(21 * 1024 * 1024))]);
    await waitFor(async () => (await entries(page)).includes('could not attach image'), 'the refusal');
    assert.equal(await page.evaluate(() => state.pendingImages.length), 2);
    // A file that does not decode is used as it is.
    const junk = Buffer.from('not really a png');
    await page.setInputFiles('#file-images', [png('junk.png', junk)]);
    await waitFor(() => page.evaluate(() => state.pendingImages.length === 3), 'the undecodable file');
    assert.ok(dataUrlBytes(await page.evaluate(() => state.pendingImages[2])).equals(junk));
    assert.equal(sent(desk, 'Prompt').length, 0);
    await page.context().close();
  });

  test('the slash palette: built-ins, ranking, a skill chip and a command line', async () => {
    const { page, desk } = await linked();
    await page.click('#prompt');
    await page.keyboard.type('/');
    assert.deepEqual(await palette(page), ['/clear', '/compact', '/tidy']);
    await page.evaluate(() => render({ type: 'SlashCatalog', data: [
      { trigger: 'decorate', kind: 'builtin', desc: 'contains co' }, { trigger: 'compact', desc: 'no kind' },
      { trigger: 'fixer', kind: 'skill', desc: 'a skill' }, { trigger: 'cold' }] }));
    await page.keyboard.type('co');
    assert.deepEqual(await palette(page), ['/compact', '/cold', '/decorate']);
    assert.equal(await page.evaluate(() => document.querySelector('#palette .kind').textContent), 'builtin');
    await page.fill('#prompt', '/zz');
    assert.deepEqual(await palette(page), ['No matching commands']);
    // A skill: its chip, then the prompt carries its trigger.
    await page.fill('#prompt', '/fix');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#skill-chip').isVisible(), true);
    assert.equal(await page.textContent('#skill-chip .name'), '/fixer');
    await page.keyboard.type('fix the tests');
    await page.keyboard.press('Enter');
    await waitFor(() => sent(desk, 'Prompt').length === 1, 'the skill prompt');
    assert.equal(sent(desk, 'Prompt')[0].data.text, '/fixer fix the tests');
    assert.deepEqual(await bubbles(page), ['fix the tests']);
    await playEvents(page, desk, [['End', { stop_reason: 'done' }]]);
    // "/compact", Escape, Enter: the command as a line, no bubble.
    await page.fill('#prompt', '/compact');
    assert.ok(await palette(page));
    await page.keyboard.press('Escape');
    assert.equal(await palette(page), null);
    await page.keyboard.press('Enter');
    await waitFor(() => sent(desk, 'Prompt').length === 2, 'the command');
    assert.equal(sent(desk, 'Prompt')[1].data.text, '/compact');
    assert.ok((await entries(page)).includes('/compact'));
    assert.equal((await bubbles(page)).length, 1);
    assert.deepEqual(await page.evaluate(() => [state.phase, state.phaseDetail]), ['command', '/compact']);
    // Picking a command sends it at once.
    await page.fill('#prompt', '/cold');
    await page.click('#palette .palette-row');
    await waitFor(() => sent(desk, 'Prompt').length === 3, 'the picked command');
    assert.deepEqual(sent(desk, 'Prompt')[2].data, { text: '/cold', images: [] });
    await page.context().close();
  });

  test('the file palette ranks paths, says when it waits, and peeks', async () => {
    const { page, desk } = await linked();
    await page.click('#prompt');
    await page.keyboard.type('see @src');
    assert.deepEqual(await palette(page), ['Waiting for project files…']);
    await playEvents(page, desk, [['FileIndex', { paths: [], loading: true }]]);
    assert.deepEqual(await palette(page), ['Loading project files…']);
    await playEvents(page, desk, [['FileIndex', ['docs/src/main.md', 'src/main.rs', 'src/lib.rs', 'other/x']]]);
    await page.keyboard.type('/ma');
    assert.deepEqual(await palette(page), ['@src/main.rs', '@docs/src/main.md']);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Tab');
    assert.equal(await page.inputValue('#prompt'), 'see @docs/src/main.md ');
    await page.keyboard.type('@zzz');
    assert.deepEqual(await palette(page), ['No matching files']);
    await page.fill('#prompt', '@src\\li');
    assert.deepEqual(await palette(page), ['@src/lib.rs']);
    await page.click('#palette .peek');
    await waitFor(() => received(desk.last(), 'GetFileDiff').length === 1, 'the peek');
    assert.deepEqual(received(desk.last(), 'GetFileDiff')[0].data, { path: 'src/lib.rs' });
    assert.equal(await palette(page), null);
    // A large index: still the best eight, in order.
    await page.evaluate(() => {
      const paths = [];
      for (let i = 0; i < 100000; i += 1) paths.push(`pkg/m${i % 100}/f${i}.js`);
      render({ type: 'FileIndex', data: { paths, loading: false } });
    });
    await page.fill('#prompt', '@pkg/m7/f');
    assert.deepEqual(await palette(page), ['@pkg/m7/f7.js', '@pkg/m7/f107.js', '@pkg/m7/f207.js', '@pkg/m7/f307.js',
      '@pkg/m7/f407.js', '@pkg/m7/f507.js', '@pkg/m7/f607.js', '@pkg/m7/f707.js']);
    await page.context().close();
  });

  test('run settings: models, effort and mode', async () => {
    const { page, desk } = await linked();
    const chip = () => page.textContent('#ctx-chip');
    assert.equal(await chip(), '◇ waiting · Accept');
    await page.click('#ctx-chip');
    assert.equal(await page.textContent('#ctx-sheet .ctx-body'), 'No models connected on the desktop yet — connect one in Vessarin.');
    assert.equal(await page.locator('#ctx-sheet .ctx-tab[data-tab="Effort"]').isDisabled(), true);
    assert.equal(await page.getAttribute('#ctx-sheet .ctx-tab[data-tab="Effort"]', 'title'), 'Not available for this model');
    await page.click('#main', { position: { x: 5, y: 5 } });
    assert.equal(await page.locator('#ctx-sheet').isHidden(), true);
    await playEvents(page, desk, [['Models', [{ key: 'a', group: 'Cloud', model: 'grok-4', current: true },
      { key: 'b', group: 'Cloud', model: 'grok-mini', current: false }, { key: 'c', group: 'Local', model: 'qwen', current: false }]],
    ['ReasoningEffort', { effort: 'HIGH', label: '', supported: true, options: [] }]]);
    assert.equal(await chip(), '◇ grok-4 · High · Accept');
    await page.click('#ctx-chip');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#ctx-sheet .ctx-body > *')].map((n) => n.textContent)),
      ['Cloud', '✓ grok-4', 'grok-mini', 'Local', 'qwen']);
    await page.click('#ctx-sheet .ctx-row >> text=qwen');
    await waitFor(() => sent(desk, 'SetModel').length === 1, 'the model');
    assert.deepEqual(sent(desk, 'SetModel')[0].data, { key: 'c', model: 'qwen' });
    assert.equal(await page.locator('#ctx-sheet').isHidden(), true);
    assert.equal(await chip(), '◇ qwen · High · Accept');
    await page.click('#ctx-chip');
    await page.click('#ctx-sheet .ctx-tab[data-tab="Effort"]');
    assert.equal(await page.textContent('#ctx-sheet .ctx-head'), 'How hard should it think?');
    await page.click('#ctx-sheet .ctx-row >> text=Light');
    await waitFor(() => sent(desk, 'SetReasoningEffort').length === 1, 'the effort');
    assert.deepEqual(sent(desk, 'SetReasoningEffort')[0].data, { effort: 'low' });
    await page.click('#ctx-chip');
    await page.click('#ctx-sheet .ctx-tab[data-tab="Mode"]');
    await page.click('#ctx-sheet .ctx-row >> text=Full access');
    await waitFor(() => sent(desk, 'SetMode').length === 1, 'the mode');
    assert.deepEqual(sent(desk, 'SetMode')[0].data, { mode: 'Full access' });
    assert.equal(await chip(), '◇ qwen · Light · Full');
    await playEvents(page, desk, [['ReasoningEffort', { effort: 'x', supported: false }], ['Mode', 'Plan']]);
    assert.equal(await chip(), '◇ qwen · Plan');
    await page.context().close();
  });

  test('Enter set to a new line; the queue button\'s badge and tooltips', async () => {
    const { page, desk } = await linked({ init: () => localStorage.setItem('halvicor_enter_sends', '0') });
    await page.click('#prompt');
    await page.keyboard.type('one');
    await page.keyboard.press('Enter');
    await page.keyboard.type('two');
    assert.equal(await page.inputValue('#prompt'), 'one\ntwo');
    assert.equal((await sendButton(page)).title, 'Send  (Ctrl+Enter)');
    await page.keyboard.press('Control+Enter');
    await waitFor(() => sent(desk, 'Prompt').length === 1, 'sent by Ctrl+Enter');
    assert.equal(sent(desk, 'Prompt')[0].data.text, 'one\ntwo');
    const queue = () => page.evaluate(() => ({ badge: document.getElementById('queue-badge').hidden ? null
      : document.getElementById('queue-badge').textContent, title: document.getElementById('queue-btn').title }));
    // Until the desk's first snapshot the queue counts as paused.
    assert.deepEqual(await queue(), { badge: null, title: 'Queue manager - paused (will not auto-run)' });
    const item = (id) => ({ id, text: 't', images: 0 });
    await playEvents(page, desk, [['Queue', { paused: false, running: [item(1), item(2)], drafts: [item(3)] }]]);
    assert.deepEqual(await queue(), { badge: '3', title: 'Queue manager - live' });
    await playEvents(page, desk, [['Queue', { paused: true, running: [1, 2, 3, 4, 5, 6, 7].map(item), drafts: [8, 9, 10].map(item) }]]);
    assert.deepEqual(await queue(), { badge: '9+', title: 'Queue manager - paused (will not auto-run)' });
    await page.context().close();
  });

  test('dictation fills the field after the typed text; a refused microphone says so', async () => {
    const stub = () => {
      window.__recognitions = [];
      window.SpeechRecognition = class {
        constructor() { window.__recognitions.push(this); }
        start() { this.started = true; }
        stop() { this.stopped = true; }
      };
    };
    const { page } = await linked({ init: stub });
    assert.equal(await page.locator('#dictate').isVisible(), true);
    await page.fill('#prompt', 'please');
    await page.click('#dictate');
    assert.equal(await page.getAttribute('#dictate', 'aria-label'), 'Stop dictation');
    await page.evaluate(() => {
      const r = window.__recognitions[0];
      r.onresult({ results: [[{ transcript: 'run the' }], [{ transcript: ' tests' }]] });
    });
    assert.equal(await page.inputValue('#prompt'), 'please run the tests');
    await page.evaluate(() => window.__recognitions[0].onerror({ error: 'not-allowed' }));
    assert.ok((await entries(page)).includes('microphone permission denied'));
    assert.equal(await page.getAttribute('#dictate', 'aria-label'), 'Dictate prompt');
    await page.context().close();
  });

  test('offline: every action says so and keeps the text and photos', async () => {
    const { page, desk } = await linked();
    await playEvents(page, desk, [['Models', [{ key: 'a', group: '', model: 'm1', current: true }]],
      ['ReasoningEffort', { effort: 'low', supported: true }]]);
    const a = await makeImage(page, 16, 16, 'image/png');
    await page.setInputFiles('#file-images', [png('a.png', a)]);
    await waitFor(() => page.evaluate(() => state.pendingImages.length === 1), 'a photo');
    // The desk drops the socket; the page stays offline while it retries.
    await page.evaluate(() => { scheduleRetry = () => {}; conn.socket.close(); });
    await waitFor(() => page.evaluate(() => !socketOpen()), 'closed');
    const lastLine = async () => (await entries(page)).pop();
    await page.fill('#prompt', 'keep me');
    await page.click('#send');
    assert.equal(await lastLine(), 'prompt not sent · phone is offline');
    assert.deepEqual(await page.evaluate(() => [state.phase, state.phaseDetail]), ['offline', 'message not sent']);
    assert.equal(await page.inputValue('#prompt'), 'keep me');
    assert.equal(await page.evaluate(() => state.pendingImages.length), 1);
    await page.evaluate(() => { view.running = true; updateComposer(); });
    await page.click('#send');
    assert.equal(await lastLine(), 'queue not sent · phone is offline');
    await page.evaluate(() => setBusySendPref('steer'));
    await page.click('#send');
    assert.equal(await lastLine(), 'steer not sent · phone is offline');
    assert.equal(await page.inputValue('#prompt'), 'keep me');
    await page.fill('#prompt', '');
    await page.click('#send');
    assert.equal(await lastLine(), 'stop not sent · phone is offline');
    assert.equal(await page.evaluate(() => view.stopPending), false);
    await page.evaluate(() => { view.running = false; updateComposer(); });
    await page.fill('#prompt', '/clear');
    await page.click('#palette .palette-row');
    assert.equal(await lastLine(), 'command not sent · phone is offline');
    assert.deepEqual(await page.evaluate(() => state.phaseDetail), 'command not sent');
    assert.equal(await page.inputValue('#prompt'), '/clear');
    for (const [tab, row, line] of [['Model', 'm1', 'model change not sent · phone is offline'],
      ['Effort', 'Medium', 'effort change not sent · phone is offline'], ['Mode', 'Plan', 'mode change not sent · phone is offline']]) {
      await page.click('#ctx-chip');
      await page.click(`#ctx-sheet .ctx-tab[data-tab="${tab}"]`);
      await page.click(`#ctx-sheet .ctx-row >> text=${row}`);
      assert.equal(await lastLine(), line);
    }
    assert.equal(await page.textContent('#ctx-chip'), '◇ m1 · Light · Accept');
    assert.equal(await page.evaluate(() => state.pendingImages.length), 1);
    await page.context().close();
  });
});

describe('phone composer through the devserver', { skip }, () => {
  test('the desk takes each frame the composer sends', async () => {
    const server = await Devserver.start();
    const token = await pairedToken(server);
    const { browser, context } = await launchBrowser(server.address, { serviceWorkers: 'block' });
    try {
      await context.addInitScript((t) => localStorage.setItem('halvicor_token', t), token);
      const page = await context.newPage();
      await page.goto(server.address + '/');
      await waitFor(async () => (await indicator(page)) === 'live', 'live');
      let from = server.lines.length;
      const a = await makeImage(page, 20, 20, 'image/png');
      await page.setInputFiles('#file-images', [png('a.png', a), png('b.png', a)]);
      await waitFor(() => page.evaluate(() => state.pendingImages.length === 2), 'two photos');
      await page.fill('#prompt', 'from the phone');
      await page.press('#prompt', 'Enter');
      const prompts = (await server.next('prompts', from)).prompts;
      assert.equal(prompts.length, 1);
      assert.equal(prompts[0].text, 'from the phone');
      assert.equal(prompts[0].images.length, 2);
      assert.ok(prompts[0].images.every((u) => u.startsWith('data:image/')));
      // A run with controls: queue, steer and stop.
      server.control({ control: 'run' });
      from = server.lines.length;
      await page.evaluate(() => { view.running = true; updateComposer(); });
      await page.fill('#prompt', 'later');
      await page.click('#send');
      assert.equal((await server.next('queued_prompts', from)).queued_prompts[0].text, 'later');
      await page.evaluate(() => setBusySendPref('steer'));
      await page.fill('#prompt', 'nudge');
      await page.click('#send');
      assert.equal((await server.next('steer', from)).steer, 'nudge');
      await page.click('#send');
      assert.equal((await server.next('cancel', from)).cancel, true);
      await page.evaluate(() => { setRunning(false); });
      server.line(JSON.stringify({ type: 'Event', data: { type: 'Models', data: [{ key: 'k1', group: 'G', model: 'm1', current: false }] } }));
      server.line(JSON.stringify({ type: 'Event', data: { type: 'ReasoningEffort', data: { effort: 'auto', supported: true } } }));
      await waitFor(() => page.evaluate(() => state.models.length === 1 && state.effortSupported), 'the settings');
      for (const [tab, row] of [['Model', 'm1'], ['Effort', 'High'], ['Mode', 'Plan']]) {
        await page.click('#ctx-chip');
        await page.click(`#ctx-sheet .ctx-tab[data-tab="${tab}"]`);
        await page.click(`#ctx-sheet .ctx-row >> text=${row}`);
      }
      assert.deepEqual((await server.next('model', from)).model, { key: 'k1', model: 'm1' });
      assert.equal((await server.next('reasoning_effort', from)).reasoning_effort, 'high');
      assert.equal((await server.next('mode', from)).mode, 'Plan');
    } finally {
      await browser.close();
      await server.stop();
    }
  });
});
