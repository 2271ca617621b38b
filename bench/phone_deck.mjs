// The codec deck's animations in headless Chromium against the devserver's
// page: script time per animation frame while the linking rain falls and
// while the agent's portrait glitches (a dialling run with no agent known,
// which paints on every frame), from CDP Performance.getMetrics over two
// seconds of frames. Aim: under 4 ms per frame.
import { writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Devserver, launchBrowser, missingPeer, waitFor } from '../companion/web/tests/harness.mjs';
import { scriptedDesk } from '../companion/web/tests/stand_in.mjs';

const why = missingPeer();
if (why) {
  console.log(`phone_deck: skipped (${why})`);
  process.exit(0);
}
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const server = await Devserver.start();
const { browser, context } = await launchBrowser(server.address, { serviceWorkers: 'block' });

// Script seconds and frames over `ms` of the page's own animation frames.
async function perFrame(page, ms) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const script = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ScriptDuration').value;
  const before = await script();
  const frames = await page.evaluate((span) => new Promise((resolve) => {
    let n = 0;
    const end = performance.now() + span;
    const tick = () => { n += 1; if (performance.now() < end) requestAnimationFrame(tick); else resolve(n); };
    requestAnimationFrame(tick);
  }), ms);
  const spent = (await script()) - before;
  await cdp.detach();
  return { frames, script_ms_per_frame: (spent * 1000) / Math.max(1, frames) };
}

try {
  // The rain: a desk that never answers keeps the page linking.
  const linking = await context.newPage();
  await linking.routeWebSocket(/\/watch/, () => {});
  await linking.goto(server.address + '/');
  await waitFor(() => linking.evaluate(() => !document.getElementById('deck-linking').hidden && deck.rainFrame), 'the rain');
  const rain = await perFrame(linking, 2000);
  await linking.close();

  // The glitch: a live link, a run dialling with no agent known.
  const live = await context.newPage();
  const desk = await scriptedDesk(live, /\/watch/);
  await live.goto(server.address + '/');
  await waitFor(() => live.evaluate(() => document.getElementById('link').dataset.state === 'live'), 'live');
  await live.evaluate(() => { state.roster = []; state.activeAgent = null; });
  desk.event('RunStart', {});
  await waitFor(() => live.evaluate(() => deck.glitchShown > 0), 'the glitch');
  const glitch = await perFrame(live, 2000);
  await live.close();

  const result = { name: 'phone_deck/animation_frames', rain, glitch, aim_ms: 4 };
  console.log(`phone_deck: rain ${rain.script_ms_per_frame.toFixed(2)} ms, glitch ${glitch.script_ms_per_frame.toFixed(2)} ms `
    + 'script per frame (aim under 4 ms)');
  mkdirSync(path.join(root, 'bench-results'), { recursive: true });
  writeFileSync(path.join(root, 'bench-results', 'phone_deck.json'), JSON.stringify(result, null, 2));
} finally {
  await browser.close();
  await server.stop();
}
