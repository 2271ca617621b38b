#!/usr/bin/env node
// A phone's browser for the connect-phone pairing test: Debian's Chromium,
// headless through playwright-core, with the tailnet name mapped to the
// test's TLS forwarder (whose certificate no store trusts) and a profile
// folder kept between runs, as a phone keeps its storage.
//   phone_pairing_browser.mjs NPM_DIR PROFILE HOST FRONT_PORT MODE URL
// pair: opens URL (the link the QR holds) and waits for the page's live link.
// again: opens URL (the page) on the stored token.
// Either way it then opens one more /watch handshake of its own with the
// stored token through the forwarder and prints one JSON line:
// {"live","token","platform","path","status"}.
import { createRequire } from 'node:module';
import path from 'node:path';
import tls from 'node:tls';

const [npmDir, profile, host, frontPort, mode, url] = process.argv.slice(2);
const port = Number(frontPort);

async function waitFor(check, limitMs) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The status of a /watch handshake that presents `token`.
function watchStatus(token) {
  return new Promise((resolve, reject) => {
    const socket = tls.connect({ host: '127.0.0.1', port, servername: host, rejectUnauthorized: false }, () => {
      socket.write(`GET /watch?token=${encodeURIComponent(token)} HTTP/1.1\r\nHost: ${host}\r\n`
        + 'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n'
        + 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n');
    });
    let head = '';
    socket.setEncoding('latin1');
    socket.on('data', (chunk) => {
      head += chunk;
      const m = head.match(/^HTTP\/1\.1 (\d{3})/);
      if (m) {
        resolve(Number(m[1]));
        socket.destroy();
      }
    });
    socket.on('error', reject);
    socket.on('end', () => resolve(0));
  });
}

const require = createRequire(path.join(npmDir, 'noop.js'));
const { chromium } = require(path.join(npmDir, 'playwright-core'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.VESSARIN_CHROMIUM || '/usr/bin/chromium',
  headless: true,
  ignoreHTTPSErrors: true,
  serviceWorkers: 'block',
  args: [`--host-resolver-rules=MAP ${host} 127.0.0.1:${port}`, '--ignore-certificate-errors',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});
try {
  const page = await context.newPage();
  await page.goto(url, { waitUntil: 'load', timeout: 60000 });
  const indicator = () => page.evaluate(() => document.getElementById('link')?.dataset.state);
  const live = mode === 'pair' ? (await waitFor(async () => (await indicator()) === 'live', 60000)) === true : false;
  const token = await page.evaluate(() => localStorage.getItem('halvicor_token') || '');
  const platform = await page.evaluate(() => navigator.platform || 'phone');
  const where = await page.evaluate(() => location.pathname + location.search);
  const status = token ? await watchStatus(token) : 0;
  process.stdout.write(JSON.stringify({ live, token, platform, path: where, status }) + '\n');
} finally {
  await context.close();
}
