// The page tests' harness: the real phone devserver as a child process on a
// free loopback port, and Debian's Chromium driven headless through
// playwright-core. A missing browser, driver or devserver skips the tests,
// unless VESSARIN_REQUIRE_PEERS=1 (CI) makes it a failure.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const sourceDir = process.env.VESSARIN_SOURCE_DIR || path.resolve(here, '../../..');
const npmDir = process.env.VESSARIN_NPM_DIR || path.join(sourceDir, '.deps/npm/node_modules');
export const chromiumPath = process.env.VESSARIN_CHROMIUM || '/usr/bin/chromium';
const devserverPath = process.env.VESSARIN_PHONE_DEVSERVER || path.join(sourceDir, 'build/bin/vessarin-phone-devserver');

// Why the peers are not there, or null when they are.
export function missingPeer() {
  if (!existsSync(chromiumPath)) return `${chromiumPath} is missing; run scripts/deps`;
  if (!existsSync(path.join(npmDir, 'playwright-core'))) return 'playwright-core is missing; run scripts/deps';
  if (!existsSync(devserverPath)) return `${devserverPath} is missing; build vessarin-phone-devserver`;
  return null;
}

// The `skip` option of a test: the reason when peers are missing (a failure
// under VESSARIN_REQUIRE_PEERS=1).
export function peerSkip() {
  const why = missingPeer();
  if (why && process.env.VESSARIN_REQUIRE_PEERS === '1') {
    throw new Error(`required peer unavailable (VESSARIN_REQUIRE_PEERS=1): ${why}`);
  }
  return why || false;
}

export function playwright() {
  const require = createRequire(path.join(npmDir, 'noop.js'));
  return require(path.join(npmDir, 'playwright-core'));
}

// Waits for `check` to give a truthy value, polling; fails after `limitMs`
// (a guard against a hang, not a timing claim).
export async function waitFor(check, what, limitMs = 30000) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

// The devserver with its own configuration folder: its address, its JSON
// output lines, controls on its stdin.
export class Devserver {
  // `again` restarts a stopped server (kept by `stop({ keep: true })`) on its
  // folder and port, as a desk that comes back; `firstLine` goes to its
  // standard input before anything else (a relay key).
  static async start(extraArgs = [], again = null, firstLine = null) {
    const server = new Devserver();
    server.dir = again ? again.dir : mkdtempSync(path.join(os.tmpdir(), 'vessarin-page-'));
    if (again) extraArgs = ['--port', String(again.port), ...extraArgs];
    const env = { ...process.env };
    delete env.DBUS_SESSION_BUS_ADDRESS;
    delete env.XDG_RUNTIME_DIR;
    server.child = spawn(devserverPath, ['--config', path.join(server.dir, 'config'), '--workspace', server.dir,
      '--port', '0', ...extraArgs], { env, stdio: ['pipe', 'pipe', 'inherit'] });
    if (firstLine !== null) server.child.stdin.write(firstLine + '\n');
    server.lines = [];
    let pending = '';
    server.child.stdout.setEncoding('utf8');
    server.child.stdout.on('data', (chunk) => {
      pending += chunk;
      for (let end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
        const line = pending.slice(0, end);
        pending = pending.slice(end + 1);
        try { server.lines.push(JSON.parse(line)); } catch { server.lines.push({ text: line }); }
      }
    });
    server.exited = new Promise((resolve) => server.child.on('exit', resolve));
    const first = await waitFor(() => server.lines.find((l) => 'address' in l), 'the devserver address');
    if (!first.address) throw new Error('the devserver bound no port');
    server.address = first.address;
    server.port = Number(new URL(first.address).port);
    return server;
  }

  control(object) { this.child.stdin.write(JSON.stringify(object) + '\n'); }
  line(text) { this.child.stdin.write(text + '\n'); }

  // The first printed line with `key` after the `from`-th line.
  async next(key, from = 0) {
    return waitFor(() => this.lines.slice(from).find((l) => key in l), `a devserver line with "${key}"`);
  }

  async stop({ keep = false } = {}) {
    if (this.child.exitCode === null) {
      this.child.stdin.end();
      this.child.kill('SIGTERM');
      await this.exited;
    }
    if (!keep) rmSync(this.dir, { recursive: true, force: true });
  }
}

// A paired phone's device token.
export async function pairedToken(server) {
  const from = server.lines.length;
  server.control({ control: 'pair' });
  const link = (await server.next('pair', from)).pair;
  const code = new URL(link).searchParams.get('pair');
  const reply = await fetch(`${server.address}/pair`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ code, name: 'test phone' }),
  });
  if (!reply.ok) throw new Error(`pairing failed: ${reply.status}`);
  return (await reply.json()).token;
}

// Headless Chromium with notifications allowed for the devserver's origin;
// `options` go to the browser context.
export async function launchBrowser(origin, options = {}) {
  const { chromium } = playwright();
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--no-sandbox'] });
  const context = await browser.newContext(options);
  await context.grantPermissions(['notifications'], { origin });
  return { browser, context };
}

// Loads the page and waits for its worker to be active and in control.
export async function loadInstalled(context, address) {
  const page = await context.newPage();
  await page.goto(address + '/');
  await page.evaluate(() => navigator.serviceWorker.ready);
  await waitFor(() => page.evaluate(() => !!navigator.serviceWorker.controller), 'the worker to control the page');
  const worker = await waitFor(() => context.serviceWorkers()[0], 'the service worker');
  return { page, worker };
}
