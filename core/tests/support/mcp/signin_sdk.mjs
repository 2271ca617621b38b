// A protected MCP server that can be signed in to for real: the SDK's
// McpServer behind requireBearerAuth, its protected-resource metadata
// naming an oidc-provider authorization server under /oidc (dynamic
// registration, PKCE, resource indicators, rotating refresh tokens for
// public clients). The provider's interaction signs in "user-1" and grants
// what was asked at once, so a headless browser reaches the callback without
// a form. Tokens are the provider's own, checked with it on every call.
// GET /expire makes every access token seen so far be refused, so the next
// call must refresh. Prints {"port": N}, then one line per event
// ("registered", "token" with the grant type, "refused"; "mark" for GET
// /mark?n=K).
//   node signin_sdk.mjs NPM_DIR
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
  features: {
    registration: { enabled: true },
    devInteractions: { enabled: false },
    resourceIndicators: {
      enabled: true,
      defaultResource: () => mcpUrl.href,
      useGrantedResource: () => true,
      getResourceServerInfo: () => ({ scope: 'mcp', audience: mcpUrl.href, accessTokenFormat: 'opaque' }),
    },
  },
  scopes: ['openid', 'offline_access', 'mcp'],
  pkce: { required: () => true },
  cookies: { keys: ['fixture-cookie-key'] },
  interactions: { url: (_ctx, interaction) => `/interaction/${interaction.uid}` },
  findAccount: async (_ctx, id) => ({ accountId: id, claims: async () => ({ sub: id }) }),
});
provider.on('registration_create.success', (_ctx, client) => {
  log({ event: 'registered', client_id: client.clientId, redirect_uris: client.redirectUris });
});
provider.on('grant.success', (ctx) => log({ event: 'token', grant_type: ctx.oidc.params.grant_type }));
provider.on('grant.error', (ctx, err) => log({ event: 'token_error', message: String(err), detail: err.error_description }));
provider.on('server_error', (_ctx, err) => log({ event: 'server_error', message: String(err) }));

app.get('/interaction/:uid', async (req, res, next) => {
  try {
    const details = await provider.interactionDetails(req, res);
    if (details.prompt.name === 'login') {
      await provider.interactionFinished(req, res, { login: { accountId: 'user-1' } }, { mergeWithLastSubmission: false });
      return;
    }
    const grant = details.grantId
      ? await provider.Grant.find(details.grantId)
      : new provider.Grant({ accountId: details.session.accountId, clientId: details.params.client_id });
    if (details.params.scope) grant.addOIDCScope(String(details.params.scope));
    grant.addResourceScope(mcpUrl.href, 'mcp');
    const grantId = await grant.save();
    await provider.interactionFinished(req, res, { consent: { grantId } }, { mergeWithLastSubmission: true });
  } catch (err) {
    next(err);
  }
});
const openid = () => fetch(`${base}/oidc/.well-known/openid-configuration`).then((r) => r.json());
app.get('/.well-known/oauth-authorization-server/oidc', async (_req, res) => res.json(await openid()));
app.use('/oidc', provider.callback());

app.get('/mark', (req, res) => {
  log({ event: 'mark', n: Number(req.query.n) });
  res.end();
});
const seen = new Set();
const refused = new Set();
app.get('/expire', (_req, res) => {
  for (const token of seen) refused.add(token);
  res.end();
});

const doc = await openid();
app.use(mcpAuthMetadataRouter({ oauthMetadata: doc, resourceServerUrl: mcpUrl, resourceName: 'fixture' }));
const verifier = {
  verifyAccessToken: async (token) => {
    const found = await provider.AccessToken.find(token);
    if (!found || refused.has(token)) {
      log({ event: 'refused' });
      throw new InvalidTokenError('unknown token');
    }
    seen.add(token);
    return { token, clientId: found.clientId, scopes: [...found.scopes], expiresAt: found.exp };
  },
};
app.post('/mcp', express.json(),
  requireBearerAuth({ verifier, resourceMetadataUrl: getOAuthProtectedResourceMetadataUrl(mcpUrl) }),
  async (req, res) => {
    const mcp = new McpServer({ name: 'signin-fixture', version: '1.0.0' });
    mcp.tool('whoami', 'Who the call is signed in as.', async (extra) => ({
      content: [{ type: 'text', text: `signed in as ${req.auth.clientId ? 'user-1' : 'nobody'}` }],
    }));
    const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined });
    await mcp.connect(transport);
    await transport.handleRequest(req, res, req.body);
  });

log({ port: listener.address().port });
