// A loopback MCP server that asks for sign-in and lays its OAuth metadata
// out in one of several ways, then asks the SDK's own client where the
// endpoints are, as the oracle a test compares ours with. Prints {"port": N}
// first, then {"event":"sdk", ...} with what the SDK client found (or
// {"event":"sdk","error":...}). POST /mcp always answers 401 with a Bearer
// challenge (naming the metadata only in the "header" layout).
//   node oauth_layouts.mjs NPM_DIR LAYOUT
// Layouts: path-resource (metadata beside /v1/mcp, issuer at the root),
// root-resource (metadata at the root only), issuer-path (issuer
// /tenant/a, RFC 8414 address with the path inserted), openid-only (issuer
// /tenant/a, only its OpenID document, appended), header (metadata at
// /meta/prm named by the challenge, with a scope), none (no metadata),
// mismatch (metadata about another resource).
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const npm = process.argv[2];
const layout = process.argv[3];
const load = (file) => import(pathToFileURL(path.join(npm, file)).href);
const auth = await load('@modelcontextprotocol/sdk/dist/esm/client/auth.js');

let base = '';
const docs = new Map();
const endpoints = (prefix) => ({
  issuer: base + prefix,
  authorization_endpoint: `${base}${prefix}/oauth/authorize`,
  token_endpoint: `${base}${prefix}/oauth/token`,
  registration_endpoint: `${base}${prefix}/oauth/register`,
  response_types_supported: ['code'],
  code_challenge_methods_supported: ['S256'],
  scopes_supported: ['openid', 'profile'],
});
let mcpPath = '/mcp';

function arrange() {
  switch (layout) {
    case 'path-resource':
      mcpPath = '/v1/mcp';
      docs.set('/.well-known/oauth-protected-resource/v1/mcp', {
        resource: `${base}/v1/mcp`, authorization_servers: [base], scopes_supported: ['notes'] });
      docs.set('/.well-known/oauth-authorization-server', endpoints(''));
      break;
    case 'root-resource':
      docs.set('/.well-known/oauth-protected-resource', { resource: base, authorization_servers: [base] });
      docs.set('/.well-known/oauth-authorization-server', endpoints(''));
      break;
    case 'issuer-path':
      docs.set('/.well-known/oauth-protected-resource/mcp', {
        resource: `${base}/mcp`, authorization_servers: [`${base}/tenant/a`] });
      docs.set('/.well-known/oauth-authorization-server/tenant/a', endpoints('/tenant/a'));
      break;
    case 'openid-only':
      docs.set('/.well-known/oauth-protected-resource', { resource: base, authorization_servers: [`${base}/tenant/a`] });
      docs.set('/tenant/a/.well-known/openid-configuration', {
        ...endpoints('/tenant/a'), jwks_uri: `${base}/tenant/a/jwks`, subject_types_supported: ['public'],
        id_token_signing_alg_values_supported: ['RS256'] });
      break;
    case 'header':
      docs.set('/meta/prm', { resource: `${base}/mcp`, authorization_servers: [`${base}/as`] });
      docs.set('/.well-known/oauth-authorization-server/as', endpoints('/as'));
      break;
    case 'mismatch':
      docs.set('/.well-known/oauth-protected-resource/mcp', {
        resource: `${base}/elsewhere`, authorization_servers: [base] });
      docs.set('/.well-known/oauth-authorization-server', endpoints(''));
      break;
    default:
      break;
  }
}

const server = http.createServer(async (req, res) => {
  for await (const _ of req) { /* drain */ }
  const url = new URL(req.url, base);
  if (req.method === 'POST' && url.pathname === mcpPath) {
    const challenge = layout === 'header'
      ? `Bearer error="invalid_token", resource_metadata="${base}/meta/prm", scope="notes:read notes:write"`
      : 'Bearer error="invalid_token"';
    res.writeHead(401, { 'WWW-Authenticate': challenge, 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ error: 'invalid_token' }));
    return;
  }
  const doc = docs.get(url.pathname);
  if (req.method === 'GET' && doc) {
    res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(doc));
    return;
  }
  res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
});

server.listen(0, '127.0.0.1', async () => {
  base = `http://127.0.0.1:${server.address().port}`;
  arrange();
  process.stdout.write(JSON.stringify({ port: server.address().port, path: mcpPath }) + '\n');
  const serverUrl = base + mcpPath;
  const line = { event: 'sdk' };
  try {
    let resource;
    try {
      const opts = layout === 'header' ? { resourceMetadataUrl: `${base}/meta/prm` } : {};
      resource = await auth.discoverOAuthProtectedResourceMetadata(serverUrl, opts);
    } catch {
      resource = undefined;
    }
    if (resource) {
      // Throws for a document about another resource.
      await auth.selectResourceURL(serverUrl, {}, resource);
    }
    const issuer = resource?.authorization_servers?.[0] ?? new URL('/', serverUrl).href;
    const metadata = await auth.discoverAuthorizationServerMetadata(issuer);
    line.issuer = issuer;
    if (metadata) {
      line.authorization_endpoint = metadata.authorization_endpoint;
      line.token_endpoint = metadata.token_endpoint;
      line.registration_endpoint = metadata.registration_endpoint ?? null;
    } else {
      // The SDK's defaults when nothing is published.
      line.authorization_endpoint = new URL('/authorize', issuer).href;
      line.token_endpoint = new URL('/token', issuer).href;
      line.registration_endpoint = new URL('/register', issuer).href;
    }
    line.scopes_supported = resource?.scopes_supported ?? null;
  } catch (e) {
    line.error = String(e?.message ?? e);
  }
  process.stdout.write(JSON.stringify(line) + '\n');
});
