// A stdio MCP server that misbehaves on purpose, one way per request method,
// for the client's tests. It answers "initialize" like any server; every
// other method names what it does wrong (see `methods` below). Nothing here
// is a real server: it only says what a test needs said.
'use strict';

const readline = require('node:readline');
const { spawn } = require('node:child_process');

// --quiet: nothing on stderr at all.
const quiet = process.argv.includes('--quiet');
const note = (text) => {
  if (!quiet) process.stderr.write(text + '\n');
};
const send = (message) => process.stdout.write(JSON.stringify(message) + '\n');
const reply = (id, result) => send({ jsonrpc: '2.0', id, result });

const methods = {
  // Log lines, a broken line, a notification and another id first.
  noise(msg) {
    process.stdout.write('server log: warming up\n');
    process.stdout.write('{"not": json\n');
    send({ jsonrpc: '2.0', method: 'notifications/message', params: { level: 'info' } });
    reply(msg.id + 100, { wrong: true });
    reply(msg.id, { ok: true });
  },
  // The id in the form params.form asks for, then the plain id with a
  // result that says the form was passed over.
  id_form(msg) {
    const forms = { text: String(msg.id), plus: '+' + msg.id, decimal: msg.id + '.0', fraction: msg.id + 0.5 };
    reply(forms[msg.params.form], { answered: 'form' });
    reply(msg.id, { answered: 'plain' });
  },
  error_without_message(msg) {
    send({ jsonrpc: '2.0', id: msg.id, error: { code: -32601 } });
  },
  error_with_message(msg) {
    send({ jsonrpc: '2.0', id: msg.id, error: { code: -32601, message: 'Method not found' } });
  },
  // A request of the server's own that carries the pending id.
  server_request(msg) {
    send({ jsonrpc: '2.0', id: msg.id, method: 'sampling/createMessage', params: {} });
  },
  // No answer ever; "waiting" on stderr once the request is in.
  silent() {
    note('waiting');
  },
  // Gone in the middle of the call.
  exit() {
    note('leaving now');
    process.exit(3);
  },
  // 200 numbered lines of 100 bytes on stderr, then the answer.
  stderr_flood(msg) {
    let text = '';
    for (let i = 1; i <= 200; i++) text += ('line ' + String(i).padStart(4, '0') + ' ').padEnd(99, 'x') + '\n';
    process.stderr.write(text, () => reply(msg.id, { flooded: true }));
  },
  // A reply whose text holds a byte that is not UTF-8.
  bad_byte(msg) {
    const head = Buffer.from('{"jsonrpc":"2.0","id":' + msg.id + ',"result":{"text":"a');
    process.stdout.write(Buffer.concat([head, Buffer.from([0xff]), Buffer.from('b"}}\n')]));
  },
  // A line of 70 MiB, then (if the server still runs) a proper answer.
  long_line(msg) {
    const chunk = Buffer.alloc(1 << 20, 'a');
    let left = 70;
    const more = () => {
      while (left > 0) {
        left--;
        if (!process.stdout.write(chunk)) return process.stdout.once('drain', more);
      }
      process.stdout.write('\n');
      reply(msg.id, { after: 'long line' });
    };
    more();
  },
  // A grandchild in a session of its own; its pid is the result.
  grandchild(msg) {
    const child = spawn('sleep', ['600'], { detached: true, stdio: 'ignore' });
    reply(msg.id, { pid: child.pid });
  },
  // The environment the server was given.
  environment(msg) {
    reply(msg.id, { env: process.env });
  },
};

note('misbehaving server ready');
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  let msg;
  try {
    msg = JSON.parse(line);
  } catch {
    return;
  }
  if (msg.id === undefined) return;
  if (msg.method === 'initialize') {
    reply(msg.id, { protocolVersion: '2024-11-05', capabilities: {}, serverInfo: { name: 'misbehaving', version: '1' } });
    return;
  }
  const handler = methods[msg.method];
  if (handler) handler(msg);
  else send({ jsonrpc: '2.0', id: msg.id, error: { code: -32601, message: 'no such method: ' + msg.method } });
});
