// A self-hosted relay room end to end: a relay of our own (node:http's
// upgrade event with RFC 6455 framing written out here) serves the page at
// its origin and joins the devserver's relay link and the page's socket in
// one room; the page's Resync reaches the desk's hub and the desk's events
// reach the page.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import http from 'node:http';
import { describe, test } from 'node:test';

import { Devserver, launchBrowser, peerSkip, waitFor } from './harness.mjs';
import { entries, indicator, SOCKET_LOG } from './stand_in.mjs';

const skip = peerSkip();
const GUID = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';

// One server-side frame: FIN, the opcode, the length, no mask.
function frame(opcode, payload) {
  const body = Buffer.from(payload);
  let head;
  if (body.length < 126) {
    head = Buffer.from([0x80 | opcode, body.length]);
  } else if (body.length < 65536) {
    head = Buffer.alloc(4);
    head[0] = 0x80 | opcode;
    head[1] = 126;
    head.writeUInt16BE(body.length, 2);
  } else {
    head = Buffer.alloc(10);
    head[0] = 0x80 | opcode;
    head[1] = 127;
    head.writeBigUInt64BE(BigInt(body.length), 2);
  }
  return Buffer.concat([head, body]);
}

// A peer of the room: reads the client's masked frames, answers pings and
// closes, and hands each whole text message to `onText`.
class RoomPeer {
  constructor(socket, onText, onEnd) {
    this.socket = socket;
    this.buffer = Buffer.alloc(0);
    this.parts = [];
    socket.on('data', (chunk) => {
      this.buffer = Buffer.concat([this.buffer, chunk]);
      this.drain(onText);
    });
    socket.on('close', onEnd);
    socket.on('error', () => {});
  }
  drain(onText) {
    for (;;) {
      const b = this.buffer;
      if (b.length < 2) return;
      const fin = (b[0] & 0x80) !== 0;
      const opcode = b[0] & 0x0f;
      const masked = (b[1] & 0x80) !== 0;
      let length = b[1] & 0x7f;
      let at = 2;
      if (length === 126) {
        if (b.length < 4) return;
        length = b.readUInt16BE(2);
        at = 4;
      } else if (length === 127) {
        if (b.length < 10) return;
        length = Number(b.readBigUInt64BE(2));
        at = 10;
      }
      const mask = masked ? b.subarray(at, at + 4) : null;
      if (masked) at += 4;
      if (b.length < at + length) return;
      const payload = Buffer.from(b.subarray(at, at + length));
      if (mask) for (let i = 0; i < payload.length; ++i) payload[i] ^= mask[i % 4];
      this.buffer = b.subarray(at + length);
      if (opcode === 0x9) {
        this.socket.write(frame(0xa, payload));
      } else if (opcode === 0x8) {
        this.socket.end(frame(0x8, payload));
      } else if (opcode === 0x1 || opcode === 0x0) {
        this.parts.push(payload);
        if (fin) {
          onText(Buffer.concat(this.parts).toString('utf8'));
          this.parts = [];
        }
      }
    }
  }
  send(text) { this.socket.write(frame(0x1, text)); }
}

// The relay: "/", "/version" and "/sw.js" from the desk's devserver, and
// rooms keyed by the decoded room and key. Texts for a side not there yet
// wait for it, as a relay that holds the desk's greeting for the next phone.
async function roomRelay() {
  const relay = { pageSource: null, upgrades: [], rooms: new Map() };
  const server = http.createServer(async (request, response) => {
    const url = new URL(request.url, 'http://relay');
    if (!relay.pageSource || !['/', '/version', '/sw.js'].includes(url.pathname)) {
      response.writeHead(404);
      response.end();
      return;
    }
    const reply = await fetch(relay.pageSource + request.url);
    response.writeHead(reply.status, { 'Content-Type': reply.headers.get('content-type') || 'text/plain' });
    response.end(Buffer.from(await reply.arrayBuffer()));
  });
  const sockets = new Set();
  server.on('upgrade', (request, socket) => {
    relay.upgrades.push(request.url);
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    const url = new URL(request.url, 'http://relay');
    const match = /^\/relay\/(desktop|phone)\/([^/]+)$/.exec(url.pathname);
    if (!match || !request.headers['sec-websocket-key']) {
      socket.destroy();
      return;
    }
    const side = match[1];
    const name = `${decodeURIComponent(match[2])}\u0000${url.searchParams.get('key') ?? ''}`;
    if (!relay.rooms.has(name)) relay.rooms.set(name, { desktop: new Set(), phone: new Set(), waiting: { desktop: [], phone: [] } });
    const room = relay.rooms.get(name);
    const accept = crypto.createHash('sha1').update(request.headers['sec-websocket-key'] + GUID).digest('base64');
    socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
    const other = side === 'desktop' ? 'phone' : 'desktop';
    const peer = new RoomPeer(socket, (text) => {
      if (room[other].size === 0) room.waiting[other].push(text);
      for (const p of room[other]) p.send(text);
    }, () => room[side].delete(peer));
    room[side].add(peer);
    for (const text of room.waiting[side].splice(0)) peer.send(text);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  relay.origin = `http://127.0.0.1:${server.address().port}`;
  relay.close = () => {
    sockets.forEach((socket) => socket.destroy());
    server.closeAllConnections?.();
    return new Promise((resolve) => server.close(resolve));
  };
  return relay;
}

describe('a self-hosted relay room', { skip }, () => {
  test('the desk and the page meet in the room and speak through it', async () => {
    const relay = await roomRelay();
    const room = 'a/b c';
    const key = 'x+y&z#1';
    const desk = await Devserver.start(['--relay-url', relay.origin + '/', '--relay-room', room], null, key);
    relay.pageSource = desk.address;
    const { browser, context } = await launchBrowser(relay.origin, { serviceWorkers: 'block' });
    try {
      await context.addInitScript(SOCKET_LOG);
      await desk.next('relay_state');
      await waitFor(() => desk.lines.some((l) => l.relay_state === 2), 'the desk on the relay');
      const desktopUrl = relay.upgrades.find((u) => u.startsWith('/relay/desktop/'));
      assert.equal(desktopUrl, '/relay/desktop/a%2Fb%20c?key=x%2By%26z%231');

      const page = await context.newPage();
      const from = desk.lines.length;
      await page.goto(`${relay.origin}/?room=${encodeURIComponent(room)}&key=${encodeURIComponent(key)}`);
      await waitFor(() => relay.upgrades.some((u) => u.startsWith('/relay/phone/')), 'the page in the room');
      const phoneUrl = relay.upgrades.find((u) => u.startsWith('/relay/phone/'));
      assert.equal(phoneUrl.slice('/relay/phone/'.length), desktopUrl.slice('/relay/desktop/'.length));
      // The desk's Hello makes the page live; its Resync reaches the hub.
      await waitFor(async () => (await indicator(page)) === 'live', 'the page live');
      await desk.next('resync', from);

      desk.line(JSON.stringify({ type: 'Event', data: { type: 'Notice', data: 'over the relay room' } }));
      await waitFor(async () => (await entries(page)).includes('over the relay room'), 'the event on the page');
      // The page's keep-alive is answered over the room too (what came
      // instead is the failure's text).
      const pong = await page.evaluate(() => new Promise((resolve) => {
        const s = state && conn && conn.socket;
        if (!s) return resolve(false);
        const seen = [];
        s.addEventListener('message', (e) => {
          seen.push(String(e.data).slice(0, 80));
          if (String(e.data).includes('"Pong"')) resolve(true);
        });
        s.send('{"type":"Ping"}');
        setTimeout(() => resolve(JSON.stringify(seen)), 10000);
      }));
      assert.equal(pong, true);
    } finally {
      await browser.close();
      await desk.stop();
      await relay.close();
    }
  });
});
