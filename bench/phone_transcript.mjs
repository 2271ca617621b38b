// The phone page's streamed paragraph: 2,000 Text pieces (100 KB in all)
// into one assistant paragraph, re-rendered as light markdown per piece, in
// headless Chromium against the devserver's page. Aim: under 2 s.
import { writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Devserver, launchBrowser, missingPeer, waitFor } from '../companion/web/tests/harness.mjs';
import { scriptedDesk } from '../companion/web/tests/stand_in.mjs';

const why = missingPeer();
if (why) {
  console.log(`phone_transcript: skipped (${why})`);
  process.exit(0);
}
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const server = await Devserver.start();
const { browser, context } = await launchBrowser(server.address, { serviceWorkers: 'block' });
try {
  await context.addInitScript(() => localStorage.setItem('halvicor_focus_mode', '0'));
  const page = await context.newPage();
  await scriptedDesk(page, /\/watch/);
  await page.goto(server.address + '/');
  await waitFor(() => page.evaluate(() => document.getElementById('link').dataset.state === 'live'), 'live');
  const runs = [];
  for (let run = 0; run < 5; run += 1) {
    runs.push(await page.evaluate(() => {
      clearTranscript();
      render({ type: 'RunStart', data: { established: true } });
      // A reply as a model writes one: paragraphs with emphasis, code and
      // links, lists, a table and code blocks, cut into 50-byte pieces.
      const parts = [
        'The build fails because **the linker** cannot find `libfoo`; see [the notes](https://x.test/notes) for *why*.\n',
        'It reads the list of targets first, then walks each folder in order and writes the results.\n\n',
        '- first item with `code`\n- second item\n1. step one\n2. step two\n\n',
        '| name | size |\n|:---|---:|\n| a.c | 12 |\n| b.c | 40 |\n\n',
        '```cpp\nint main() {\n  return 0;\n}\n```\n\n',
        '> a quoted line\n> and another\n\n## A heading\n\n',
      ];
      let all = '';
      for (let i = 0; all.length < 100_000; i += 1) all += parts[i % parts.length];
      const pieces = [];
      for (let at = 0; pieces.length < 2000; at += 50) pieces.push(all.slice(at, at + 50));
      const start = performance.now();
      for (const piece of pieces.slice(0, 2000)) render({ type: 'Text', data: piece });
      return { ms: performance.now() - start, pieces: Math.min(pieces.length, 2000), bytes: pieces.slice(0, 2000).join('').length };
    }));
  }
  const best = Math.min(...runs.map((r) => r.ms));
  const result = { name: 'phone_transcript/stream_2000_pieces', best_ms: best, runs, aim_ms: 2000 };
  console.log(`phone_transcript: 2000 pieces (${runs[0].bytes} bytes) in ${best.toFixed(0)} ms (aim under 2000 ms)`);
  mkdirSync(path.join(root, 'bench-results'), { recursive: true });
  writeFileSync(path.join(root, 'bench-results', 'phone_transcript.json'), JSON.stringify(result, null, 2));
} finally {
  await browser.close();
  await server.stop();
}
