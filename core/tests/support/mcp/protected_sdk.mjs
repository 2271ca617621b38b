// A protected MCP server made of the SDK's own parts: its McpServer behind
// the streamable HTTP transport, guarded by requireBearerAuth (whose 401
// names the protected-resource metadata), with mcpAuthMetadataRouter
// publishing that metadata for an oidc-provider authorization server mounted
// under /oidc. The front also serves the provider's OpenID document at its
// RFC 8414 address. All on 127.0.0.1, a port the system picks; prints
// {"port": N} first, then {"event":"metadata","doc":{...}} with the
// provider's own document, and {"event":"registered",...} for each client
// the provider registers.
//   node protected_sdk.mjs NPM_DIR
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const npm = process.argv[2];
const load = (file) => import(pathToFileURL(path.join(npm, file)).href);
const express = (await load('express/index.js')).default;
const Provider = (await load('oidc-provider/lib/index.js')).default;
const sdk = '@modelcontextprotocol/sdk/dist/esm/';
const { McpServer } = await load(sdk + 'server/mcp.js');
const { StreamableHTTPServerTransport } = await load(sdk + 'server/streamableHttp.js');
const { requireBearerAuth } = await load(sdk + 'server/auth/middleware/bearerAuth.js');
const { mcpAuthMetadataRouter, getOAuthProtectedResourceMetadataUrl } = await load(sdk + 'server/auth/router.js');
const { InvalidTokenError } = await load(sdk + 'server/auth/errors.js');

const log = (line) => process.stdout.write(JSON.stringify(line) + '\n');
const app = express();
const listener = app.listen(0, '127.0.0.1');
await new Promise((resolve) => listener.once('listening', resolve));
const base = `http://127.0.0.1:${listener.address().port}`;
const mcpUrl = new URL(`${base}/mcp`);

const provider = new Provider(`${base}/oidc`, {
  features: { registration: { enabled: true }, devInteractions: { enabled: false } },
  scopes: ['openid', 'offline_access'],
  pkce: { required: () => true },
  cookies: { keys: ['fixture-cookie-key'] },
});
provider.on('registration_create.success', (_ctx, client) => {
  log({ event: 'registered', client_id: client.clientId, redirect_uris: client.redirectUris });
});
provider.on('server_error', (_ctx, err) => log({ event: 'server_error', message: String(err) }));

app.get('/mark', (req, res) => {
  log({ event: 'mark', n: Number(req.query.n) });
  res.end();
});
const openid = () => fetch(`${base}/oidc/.well-known/openid-configuration`).then((r) => r.json());
app.get('/.well-known/oauth-authorization-server/oidc', async (_req, res) => res.json(await openid()));
app.use('/oidc', provider.callback());

const doc = await openid();
app.use(mcpAuthMetadataRouter({ oauthMetadata: doc, resourceServerUrl: mcpUrl, resourceName: 'fixture' }));
const verifier = { verifyAccessToken: async () => { throw new InvalidTokenError('unknown token'); } };
app.post('/mcp', express.json(),
  requireBearerAuth({ verifier, resourceMetadataUrl: getOAuthProtectedResourceMetadataUrl(mcpUrl) }),
  async (req, res) => {
    const mcp = new McpServer({ name: 'protected-fixture', version: '1.0.0' });
    const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined });
    await mcp.connect(transport);
    await transport.handleRequest(req, res, req.body);
  });

log({ port: listener.address().port });
log({ event: 'metadata', doc });
