// The MCP SDK's client over its own HTTP transport against a running
// built-in MCP server, the bearer token in the request headers as an outside
// agent's configuration gives it.
//   node builtin_server_http_sdk_client.mjs NPM_DIR URL TOKEN
// Prints one JSON line with what the client saw.
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [npm, url, token] = process.argv.slice(2);
const load = (file) => import(pathToFileURL(path.join(npm, file)).href);
const { Client } = await load('@modelcontextprotocol/sdk/dist/esm/client/index.js');
const { StreamableHTTPClientTransport } = await load('@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js');

const transport = new StreamableHTTPClientTransport(new URL(url), {
  requestInit: { headers: { Authorization: `Bearer ${token}` } },
});
const client = new Client({ name: 'vessarin-http-peer-test', version: '1.0.0' });
await client.connect(transport);
const seen = { serverVersion: client.getServerVersion() };
seen.tools = (await client.listTools()).tools.map((t) => t.name);
seen.stored = await client.callTool({ name: 'MemoryRemember', arguments: { text: 'Over HTTP we remember.', kind: 'fact' } });
seen.recalled = await client.callTool({ name: 'MemoryRecall', arguments: { query: 'remember HTTP' } });
seen.git = await client.callTool({ name: 'git_status', arguments: {} });
try {
  await client.callTool({ name: 'NoSuchTool', arguments: {} });
  seen.unknown = 'no error';
} catch (e) {
  seen.unknown = { code: e.code, name: e.constructor.name, message: e.message };
}
await client.close();
console.log(JSON.stringify(seen));
