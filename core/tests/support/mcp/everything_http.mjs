// server-everything's server behind the SDK's streamable HTTP transport, on
// 127.0.0.1 and a port the system picks (server-everything's own HTTP mode
// binds every interface). It prints {"port": N} on its first line.
//   node everything_http.mjs NPM_DIR [--json]
// --json answers with JSON bodies (enableJsonResponse) instead of event
// streams. One transport per session, found again by its Mcp-Session-Id.
import http from 'node:http';
import path from 'node:path';
import { randomUUID } from 'node:crypto';
import { pathToFileURL } from 'node:url';

const npm = process.argv[2];
const json = process.argv.includes('--json');
const load = (file) => import(pathToFileURL(path.join(npm, file)).href);
const { StreamableHTTPServerTransport } = await load('@modelcontextprotocol/sdk/dist/esm/server/streamableHttp.js');
const { createServer } = await load('@modelcontextprotocol/server-everything/dist/server/index.js');

const sessions = new Map();

const server = http.createServer(async (req, res) => {
  let body = '';
  for await (const chunk of req) body += chunk;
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
      enableJsonResponse: json,
      onsessioninitialized: (sid) => sessions.set(sid, transport),
    });
    const { server: mcp } = createServer();
    await mcp.connect(transport);
  }
  await transport.handleRequest(req, res, parsed);
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
