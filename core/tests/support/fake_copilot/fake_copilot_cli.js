#!/usr/bin/env node
// A scripted stand-in for the Copilot CLI's server mode, for the Copilot
// route's tests. It speaks JSON-RPC 2.0 over standard input and output with
// "Content-Length" framing and answers the methods the route uses.
//
// Usage: node fake_copilot_cli.js SCENARIO.json [server-mode flags...]
// Every message received (and every reply to its own requests) is appended to
// SCENARIO.json.log, one JSON text per line, before it is answered.
//
// The scenario: {
//   "createError": "text"            // session.create fails with this text
//   "steps": [ ... ]                 // run after session.send is answered:
//      {"event": {"type": ..., "data": ...}}   a session.event notification
//      {"permission": {...}}                    a permission.request; waits for the reply
//      {"raw": "bytes"}                         written as they are
//      {"exit": 3}                              the process exits with this code
//      {"hang": true}                           nothing more is sent
//   "idle": true                     // session.idle after the steps (default true)
//   "models": [ ... ]                // models.list answers {"models": these}
//   "listError": "text"              // models.list fails with this text
//   "listHang": true                 // models.list is never answered
// }
'use strict';
const fs = require('fs');

const scenarioPath = process.argv[2];
const scenario = JSON.parse(fs.readFileSync(scenarioPath, 'utf8'));
const logPath = scenarioPath + '.log';
const log = (obj) => fs.appendFileSync(logPath, JSON.stringify(obj) + '\n');
log({ argv: process.argv.slice(3), cwd: process.cwd() });

const write = (msg) => {
  const body = Buffer.from(JSON.stringify(msg), 'utf8');
  process.stdout.write('Content-Length: ' + body.length + '\r\n\r\n');
  process.stdout.write(body);
};

let nextId = 1000;
const pending = new Map();
const request = (method, params) =>
  new Promise((resolve) => {
    const id = nextId++;
    pending.set(id, resolve);
    write({ jsonrpc: '2.0', id, method, params });
  });
const notify = (sessionId, event) =>
  write({ jsonrpc: '2.0', method: 'session.event', params: { sessionId, event } });

async function runSteps(sessionId) {
  for (const step of scenario.steps || []) {
    if (step.event) notify(sessionId, step.event);
    if (step.permission) {
      const reply = await request('permission.request', { sessionId, permissionRequest: step.permission });
      log({ permissionReply: reply.result, request: step.permission });
    }
    if (step.raw !== undefined) process.stdout.write(step.raw);
    if (step.exit !== undefined) {
      process.stderr.write('fake CLI: scripted exit\n');
      process.exit(step.exit);
    }
    if (step.hang) return;
  }
  if (scenario.idle !== false) notify(sessionId, { type: 'session.idle', data: {} });
}

function handle(msg) {
  if (msg.method === undefined) {
    const resolve = pending.get(msg.id);
    if (resolve) {
      pending.delete(msg.id);
      resolve(msg);
    }
    return;
  }
  log(msg);
  const reply = (result) => write({ jsonrpc: '2.0', id: msg.id, result });
  const fail = (message) => write({ jsonrpc: '2.0', id: msg.id, error: { code: -32000, message } });
  switch (msg.method) {
    case 'ping':
      return reply({ message: 'pong', timestamp: 0, protocolVersion: 2 });
    case 'session.create':
      if (scenario.createError) return fail(scenario.createError);
      return reply({ sessionId: 'fake-session-1' });
    case 'session.send':
      reply({ messageId: 'fake-message-1' });
      runSteps(msg.params.sessionId);
      return;
    case 'models.list':
      if (scenario.listHang) return;
      if (scenario.listError) return fail(scenario.listError);
      return reply({ models: scenario.models || [] });
    case 'session.abort':
    case 'session.destroy':
      return reply({});
    default:
      return fail('Unhandled method ' + msg.method);
  }
}

let buffer = Buffer.alloc(0);
process.stdin.on('data', (chunk) => {
  buffer = Buffer.concat([buffer, chunk]);
  for (;;) {
    const end = buffer.indexOf('\r\n\r\n');
    if (end < 0) return;
    const header = buffer.slice(0, end).toString('utf8');
    const match = /Content-Length:\s*(\d+)/i.exec(header);
    if (!match) process.exit(70);
    const length = Number(match[1]);
    if (buffer.length < end + 4 + length) return;
    const body = buffer.slice(end + 4, end + 4 + length).toString('utf8');
    buffer = buffer.slice(end + 4 + length);
    handle(JSON.parse(body));
  }
});
process.stdin.on('end', () => process.exit(0));
