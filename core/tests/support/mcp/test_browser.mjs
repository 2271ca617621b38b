#!/usr/bin/env node
// A browser for sign-in tests: loads the one URL it is given in headless
// Chromium (/usr/bin/chromium through the npm package playwright-core, both
// found through VESSARIN_NPM_DIR), follows the authorization server's
// redirects to the loopback callback like a person's browser would, and
// appends {"url","status","text"} of the page it ends on to the file named by
// VESSARIN_TEST_BROWSER_LOG (when set). Started detached by a sign-in.
//   test_browser.mjs URL
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const npm = process.env.VESSARIN_NPM_DIR;
const out = process.env.VESSARIN_TEST_BROWSER_LOG;
const note = (line) => { if (out) fs.appendFileSync(out, JSON.stringify(line) + '\n'); };
try {
  const { chromium } = await import(pathToFileURL(path.join(npm, 'playwright-core/index.mjs')).href);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
  const page = await browser.newPage();
  const response = await page.goto(process.argv[2], { waitUntil: 'load', timeout: 60000 });
  const text = await page.evaluate(() => document.body ? document.body.innerText : '');
  note({ url: page.url(), status: response ? response.status() : 0, text });
  await browser.close();
} catch (err) {
  note({ error: String(err) });
  process.exit(1);
}
