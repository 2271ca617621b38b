// The independent side of the web push peer test: npm http_ece decrypts our
// messages as a browser would and encrypts the same payloads with the same
// injected key, salt and record size; npm jose verifies our VAPID tokens.
// Input on stdin, results on stdout, both JSON; binary values in base64url.
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import crypto from 'node:crypto';
import path from 'node:path';

const npm = process.argv[2];
const require = createRequire(path.join(npm, 'noop.js'));
const ece = require(path.join(npm, 'http_ece'));
const jose = await import(pathToFileURL(path.join(npm, 'jose', 'dist', 'webapi', 'index.js')).href);

let text = '';
for await (const chunk of process.stdin) text += chunk;
const input = JSON.parse(text);
const b64 = (s) => Buffer.from(s, 'base64url');

const messages = input.messages.map((m) => {
  const browser = crypto.createECDH('prime256v1');
  browser.setPrivateKey(b64(m.browser_private));
  const decrypted = ece.decrypt(b64(m.body), {
    version: 'aes128gcm',
    privateKey: browser,
    authSecret: m.auth,
  });
  const sender = crypto.createECDH('prime256v1');
  sender.setPrivateKey(b64(m.ephemeral_private));
  const encrypted = ece.encrypt(b64(m.payload), {
    version: 'aes128gcm',
    privateKey: sender,
    dh: browser.getPublicKey().toString('base64url'),
    authSecret: m.auth,
    salt: m.salt,
    rs: 4096,
  });
  return { decrypted: decrypted.toString('base64url'), encrypted: encrypted.toString('base64url') };
});

const point = b64(input.jwt.public_key);
const jwk = {
  kty: 'EC',
  crv: 'P-256',
  x: point.subarray(1, 33).toString('base64url'),
  y: point.subarray(33, 65).toString('base64url'),
};
const key = await jose.importJWK(jwk, 'ES256');
const verdict = async (token) => {
  try {
    const { payload, protectedHeader } = await jose.jwtVerify(token, key, {
      algorithms: ['ES256'],
      currentDate: new Date(input.jwt.signed_at * 1000),
    });
    return { ok: true, header: protectedHeader, claims: payload };
  } catch (e) {
    return { ok: false, why: String(e.code || e.message) };
  }
};
// The same signing input signed with the same key, left in OpenSSL's DER form.
const [h, c] = input.jwt.token.split('.');
const privateKey = crypto.createPrivateKey({
  key: { ...jwk, d: input.jwt.private_key },
  format: 'jwk',
});
const der = crypto.sign('sha256', Buffer.from(`${h}.${c}`), { key: privateKey, dsaEncoding: 'der' });
const result = {
  messages,
  ours: await verdict(input.jwt.token),
  der: await verdict(`${h}.${c}.${der.toString('base64url')}`),
};
process.stdout.write(JSON.stringify(result));
