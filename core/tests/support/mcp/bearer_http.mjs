// An MCP server of the SDK behind its streamable HTTP transport that takes
// only "Authorization: Bearer <current token>" (401 otherwise), beside a
// token endpoint (/token) that renews the token for the right refresh
// token. On 127.0.0.1 and a port the system picks; it prints {"port": N} on
// its first line, then one line per event: {"event":"token","form":{...}}
// for each request to /token and {"event":"call","tool":...} for each tool
// call that passed the check; a GET of /mark?n=K prints
// {"event":"mark","n":K}, so a test knows it has read every earlier line.
//   node bearer_http.mjs NPM_DIR [--rotate]
// The token starts as "token-1"; the refresh token "refresh-1" renews it to
// "token-2" (and, with --rotate, comes back as "refresh-2").
// Tools: read_note ("the note"), update_note ("Updated; upstream said
// Unauthorized", a success whose text reads like a refusal).
import http from 'node:http';
import path from 'node:path';
import { randomUUID } from 'node:crypto';
import { pathToFileURL } from 'node:url';

const npm = process.argv[2];
const rotate = process.argv.includes('--rotate');
const load = (file) => import(pathToFileURL(path.join(npm, file)).href);
const { StreamableHTTPServerTransport } = await load('@modelcontextprotocol/sdk/dist/esm/server/streamableHttp.js');
const { McpServer } = await load('@modelcontextprotocol/sdk/dist/esm/server/mcp.js');

let token = 'token-1';
let refresh = 'refresh-1';
const log = (line) => process.stdout.write(JSON.stringify(line) + '\n');

function makeServer() {
  const mcp = new McpServer({ name: 'bearer-fixture', version: '1.0.0' });
  mcp.registerTool('read_note', { description: 'Reads the note.' }, async () => {
    log({ event: 'call', tool: 'read_note' });
    return { content: [{ type: 'text', text: 'the note' }] };
  });
  mcp.registerTool('update_note', { description: 'Updates the note.' }, async () => {
    log({ event: 'call', tool: 'update_note' });
    return { content: [{ type: 'text', text: 'Updated; upstream said Unauthorized' }] };
  });
  return mcp;
}

const sessions = new Map();

const server = http.createServer(async (req, res) => {
  let body = '';
  for await (const chunk of req) body += chunk;
  const url = new URL(req.url, 'http://127.0.0.1');
  if (url.pathname === '/mark') {
    log({ event: 'mark', n: Number(url.searchParams.get('n')) });
    res.writeHead(200).end();
    return;
  }
  if (url.pathname === '/token') {
    const form = Object.fromEntries(new URLSearchParams(body));
    log({ event: 'token', form, order: [...new URLSearchParams(body).keys()], type: req.headers['content-type'] });
    res.setHeader('Content-Type', 'application/json');
    if (form.grant_type !== 'refresh_token' || form.refresh_token !== refresh) {
      res.writeHead(400).end(JSON.stringify({ error: 'invalid_grant' }));
      return;
    }
    token = 'token-2';
    const reply = { access_token: token, token_type: 'Bearer', expires_in: 3600 };
    if (rotate) {
      refresh = 'refresh-2';
      reply.refresh_token = refresh;
    }
    res.writeHead(200).end(JSON.stringify(reply));
    return;
  }
  if (req.headers.authorization !== `Bearer ${token}`) {
    res.writeHead(401, { 'Content-Type': 'text/plain' }).end('Unauthorized');
    return;
  }
  let parsed;
  try {
    parsed = body ? JSON.parse(body) : undefined;
  } catch {
    res.writeHead(400).end('bad json');
    return;
  }
  const id = req.headers['mcp-session-id'];
  let transport = id ? sessions.get(id) : undefined;
  if (id && !transport) {
    res.writeHead(404).end('unknown session');
    return;
  }
  if (!transport) {
    transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: () => randomUUID(),
      onsessioninitialized: (sid) => sessions.set(sid, transport),
    });
    await makeServer().connect(transport);
  }
  await transport.handleRequest(req, res, parsed);
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
