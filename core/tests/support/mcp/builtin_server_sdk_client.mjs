// The MCP SDK's client against the built-in MCP server without HTTP: a
// transport of its own hands every message to one `vessarin-agent mcp
// request` process and gives the reply back, so the SDK itself parses and
// validates the initialize result, the tool list and the call results.
//   node builtin_server_sdk_client.mjs NPM_DIR VESSARIN_AGENT WORKSPACE
// Prints one JSON line with what the client saw.
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { pathToFileURL } from 'node:url';

const [npm, agent, workspace] = process.argv.slice(2);
const load = (file) => import(pathToFileURL(path.join(npm, file)).href);
const { Client } = await load('@modelcontextprotocol/sdk/dist/esm/client/index.js');

// Replies to notifications are kept aside: the client expects none.
const notificationReplies = [];

class DriverTransport {
  async start() {}
  async close() {
    this.onclose?.();
  }
  async send(message) {
    const out = execFileSync(agent, ['mcp', 'request', '--workspace', workspace], {
      input: JSON.stringify(message),
      encoding: 'utf8',
    });
    const reply = JSON.parse(out);
    if (message.id === undefined) {
      notificationReplies.push({ method: message.method, reply });
      return;
    }
    queueMicrotask(() => this.onmessage?.(reply));
  }
}

const client = new Client({ name: 'vessarin-peer-test', version: '1.0.0' });
await client.connect(new DriverTransport());
const seen = { serverVersion: client.getServerVersion(), capabilities: client.getServerCapabilities() };
seen.tools = (await client.listTools()).tools;
seen.stored = await client.callTool({ name: 'MemoryRemember', arguments: { text: 'From the SDK.', kind: 'lesson' } });
seen.listed = await client.callTool({ name: 'MemoryList', arguments: {} });
seen.git = await client.callTool({ name: 'git_status', arguments: {} });
try {
  await client.callTool({ name: 'NoSuchTool', arguments: {} });
  seen.unknown = 'no error';
} catch (e) {
  seen.unknown = { code: e.code, message: e.message };
}
try {
  await client.ping();
  seen.ping = 'no error';
} catch (e) {
  seen.ping = { code: e.code };
}
seen.notificationReplies = notificationReplies;
await client.close();
console.log(JSON.stringify(seen));
