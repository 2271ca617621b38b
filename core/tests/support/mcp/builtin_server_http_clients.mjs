// Several MCP SDK clients at once against the built-in MCP server over its
// real HTTP endpoint, each with the bearer token, each listing the tools a
// number of times in a row.
//   node builtin_server_http_clients.mjs NPM_DIR URL TOKEN CLIENTS CALLS
// Prints one JSON line: how many lists came back, how many tools each had,
// and the errors seen.
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [npm, url, token, clientsArg, callsArg] = process.argv.slice(2);
const load = (file) => import(pathToFileURL(path.join(npm, file)).href);
const { Client } = await load('@modelcontextprotocol/sdk/dist/esm/client/index.js');
const { StreamableHTTPClientTransport } = await load('@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js');

const clients = Number(clientsArg);
const calls = Number(callsArg);
const errors = [];
const toolCounts = new Set();
let answered = 0;

async function one(n) {
  const client = new Client({ name: `vessarin-flood-test-${n}`, version: '1.0.0' });
  const transport = new StreamableHTTPClientTransport(new URL(url), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  await client.connect(transport);
  for (let i = 0; i < calls; ++i) {
    const listed = await client.listTools();
    toolCounts.add(listed.tools.length);
    answered += 1;
  }
  await client.close();
}

const runs = [];
for (let n = 0; n < clients; ++n) {
  runs.push(one(n).catch((e) => errors.push(String(e && e.message ? e.message : e))));
}
await Promise.all(runs);
console.log(JSON.stringify({ answered, toolCounts: [...toolCounts], errors }));
