// The phone's mission board sheet over a Board of 500 missions in five
// campaigns, each depending on the one before: the time from the tap on
// "Mission board" to the sheet drawn, in headless Chromium against the
// devserver's page. Aim: under 50 ms.
import { writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Devserver, launchBrowser, missingPeer, waitFor } from '../companion/web/tests/harness.mjs';
import { scriptedDesk } from '../companion/web/tests/stand_in.mjs';

const why = missingPeer();
if (why) {
  console.log(`phone_board: skipped (${why})`);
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
    const missions = [];
    const statuses = ['done', 'in_progress', 'pending', 'blocked', 'review'];
    // Listed backwards, so the order has to be worked out.
    for (let i = 499; i >= 0; i -= 1) {
      const campaign = 'c' + (i % 5);
      missions.push({ id: 'm' + i, title: 'Mission number ' + i, status: statuses[i % statuses.length],
        deps: i >= 5 ? ['m' + (i - 5)] : [], agent: i % 3 ? 'agt_lead' : null, campaign, campaign_title: 'Campaign ' + campaign });
    }
    render({ type: 'Board', data: missions });
    const times = [];
    for (let round = 0; round < 10; round += 1) {
      closePanel('board');
      const start = performance.now();
      openBoard();
      // The sheet's layout is part of what the operator waits for.
      document.querySelector('[data-panel="board"] .panel-body').getBoundingClientRect();
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    return { rounds: times.length, median_ms: times[Math.floor(times.length / 2)], max_ms: times[times.length - 1],
      rows: document.querySelectorAll('[data-panel="board"] .board-mission').length };
  });
  const out = { name: 'phone_board/open_board_500_missions', ...result, aim_ms: 50 };
  console.log(`phone_board: board sheet with ${result.rows} missions, ${result.median_ms.toFixed(2)} ms median to open, `
    + `${result.max_ms.toFixed(2)} ms worst (aim under 50 ms)`);
  mkdirSync(path.join(root, 'bench-results'), { recursive: true });
  writeFileSync(path.join(root, 'bench-results', 'phone_board.json'), JSON.stringify(out, null, 2));
} finally {
  await browser.close();
  await server.stop();
}
