// The codec deck as drawn: idle, dialling, connected and after an error,
// each against a stored image (companion/web/tests/screens). The page's
// clock is paused and motion reduced so nothing moves between two shots;
// a fixed viewport and scale keep the size. A few pixels may differ (font
// smoothing); more fails. VESSARIN_UPDATE_SCREENS=1 writes the images anew.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { peerSkip, waitFor } from './harness.mjs';
import { indicator, playEvents, scriptedDesk, standInSuite } from './stand_in.mjs';

const skip = peerSkip();
const screens = path.join(path.dirname(fileURLToPath(import.meta.url)), 'screens');
// A pixel differs when a channel is off by more than this; at most this
// share of the pixels may differ.
const CHANNEL_SLACK = 40;
const PIXEL_SHARE = 0.01;

// Pixels of two PNGs compared in the page: the share that differ, or a
// size mismatch.
async function difference(page, a, b) {
  return page.evaluate(async ([x, y, slack]) => {
    const load = async (b64) => {
      const blob = await (await fetch('data:image/png;base64,' + b64)).blob();
      const bitmap = await createImageBitmap(blob);
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const ctx = canvas.getContext('2d');
      ctx.drawImage(bitmap, 0, 0);
      return { w: bitmap.width, h: bitmap.height, px: ctx.getImageData(0, 0, bitmap.width, bitmap.height).data };
    };
    const [p, q] = [await load(x), await load(y)];
    if (p.w !== q.w || p.h !== q.h) return { size: `${p.w}x${p.h} against ${q.w}x${q.h}` };
    let off = 0;
    for (let i = 0; i < p.px.length; i += 4) {
      if (Math.max(...[0, 1, 2, 3].map((c) => Math.abs(p.px[i + c] - q.px[i + c]))) > slack) off += 1;
    }
    return { share: off / (p.w * p.h) };
  }, [a.toString('base64'), b.toString('base64'), CHANNEL_SLACK]);
}

describe('phone codec deck screens', { skip }, () => {
  const suite = standInSuite();

  async function shot(page, name) {
    // A frame for the last paint (the paused clock runs frames only when told).
    await page.clock.runFor(20);
    const got = await page.locator('#deck').screenshot({ animations: 'disabled', caret: 'hide', scale: 'css' });
    const file = path.join(screens, `${name}.png`);
    if (process.env.VESSARIN_UPDATE_SCREENS === '1' || !existsSync(file)) {
      mkdirSync(screens, { recursive: true });
      writeFileSync(file, got);
      if (process.env.VESSARIN_UPDATE_SCREENS !== '1') assert.fail(`${file} was missing and is written now; check it in`);
      return;
    }
    const diff = await difference(page, got, readFileSync(file));
    assert.equal(diff.size, undefined, `${name}: ${diff.size}`);
    assert.ok(diff.share <= PIXEL_SHARE, `${name}: ${(diff.share * 100).toFixed(2)} % of the pixels differ`);
  }

  test('idle, dialling, connected and after an error', async () => {
    const page = await suite.freshPage({ clock: true, viewport: { width: 390, height: 760 } });
    await page.emulateMedia({ reducedMotion: 'reduce' });
    // The portraits come from the devserver (the stand-in origin has none).
    await page.route(/\/codec\/(agent|operator)\.jpg/, async (route) => {
      const reply = await fetch(suite.server.address + new URL(route.request().url()).pathname);
      await route.fulfill({ status: reply.status, contentType: 'image/jpeg', body: Buffer.from(await reply.arrayBuffer()) });
    });
    const desk = await scriptedDesk(page, /\/watch/);
    await page.goto(suite.origin.origin + '/');
    await waitFor(async () => {
      if ((await indicator(page)) === 'live') return true;
      await page.clock.runFor(1);
      return false;
    }, 'live');
    await page.evaluate(() => Promise.all([...document.querySelectorAll('#deck img')].map((i) => i.decode().catch(() => {}))));
    // The Grok button is the overlay's, not the deck's.
    await page.addStyleTag({ content: '#resignin { display: none !important; }' });
    await page.clock.runFor(100);
    await shot(page, 'deck-idle');
    desk.event('RunStart', {});
    await waitFor(() => page.evaluate(() => document.getElementById('deck-agent').dataset.mode === 'dialling'), 'dialling');
    await shot(page, 'deck-dialling');
    desk.event('RunStart', { established: true, agent: { id: 'agt_lead', displayName: 'Lead', level: 3, class: 'architect',
      color: '#ffb020' } });
    await waitFor(() => page.evaluate(() => document.getElementById('deck-agent').dataset.mode === 'connected'), 'connected');
    await page.clock.runFor(100);
    await shot(page, 'deck-connected');
    await playEvents(page, desk, [['Error', 'the model refused']]);
    await page.clock.runFor(100);
    await shot(page, 'deck-error');
    await page.context().close();
  });
});
