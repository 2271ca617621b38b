// The phone composer's file palette over a FileIndex of 100,000 paths: the
// time from a keystroke in the prompt field to the palette drawn, per
// keystroke of a typed mention, in headless Chromium against the
// devserver's page. Aim: under 16 ms per keystroke.
import { writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Devserver, launchBrowser, missingPeer, waitFor } from '../companion/web/tests/harness.mjs';
import { scriptedDesk } from '../companion/web/tests/stand_in.mjs';

const why = missingPeer();
if (why) {
  console.log(`phone_composer: skipped (${why})`);
  process.exit(0);
}
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const server = await Devserver.start();
const { browser, context } = await launchBrowser(server.address, { serviceWorkers: 'block' });
try {
  const page = await context.newPage();
  await scriptedDesk(page, /\/watch/);
  await page.goto(server.address + '/');
  await waitFor(() => page.evaluate(() => document.getElementById('link').dataset.state === 'live'), 'live');
  const result = await page.evaluate(() => {
    // A project's shape: nested folders, a few file kinds.
    const paths = [];
    const kinds = ['rs', 'ts', 'md', 'cpp', 'hpp', 'json'];
    for (let i = 0; paths.length < 100_000; i += 1) {
      paths.push(`src/area_${i % 97}/mod_${i % 1013}/file_${i}.${kinds[i % kinds.length]}`);
    }
    render({ type: 'FileIndex', data: { paths, loading: false } });
    const field = document.getElementById('prompt');
    field.focus();
    const typed = 'see @src/area_4/mod_55/fi';
    const times = [];
    for (let round = 0; round < 5; round += 1) {
      field.value = '';
      for (const ch of typed) {
        const start = performance.now();
        field.value += ch;
        field.dispatchEvent(new Event('input', { bubbles: true }));
        times.push(performance.now() - start);
      }
    }
    times.sort((a, b) => a - b);
    return { keystrokes: times.length, median_ms: times[Math.floor(times.length / 2)], max_ms: times[times.length - 1],
      rows: document.querySelectorAll('#palette .palette-row').length };
  });
  const out = { name: 'phone_composer/file_palette_100000_paths', ...result, aim_ms: 16 };
  console.log(`phone_composer: file palette over 100000 paths, ${result.median_ms.toFixed(2)} ms median per keystroke, `
    + `${result.max_ms.toFixed(2)} ms worst (aim under 16 ms)`);
  mkdirSync(path.join(root, 'bench-results'), { recursive: true });
  writeFileSync(path.join(root, 'bench-results', 'phone_composer.json'), JSON.stringify(out, null, 2));
} finally {
  await browser.close();
  await server.stop();
}
