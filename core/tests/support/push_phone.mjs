// The phone's side of web push for the tests: npm http_ece decrypts each
// message as the phone's browser would. Input on stdin, results on stdout,
// both JSON; binary values in base64url, the decrypted payloads as text.
import { createRequire } from 'node:module';
import crypto from 'node:crypto';
import path from 'node:path';

const npm = process.argv[2];
const require = createRequire(path.join(npm, 'noop.js'));
const ece = require(path.join(npm, 'http_ece'));

let text = '';
for await (const chunk of process.stdin) text += chunk;
const input = JSON.parse(text);
const browser = crypto.createECDH('prime256v1');
browser.setPrivateKey(Buffer.from(input.browser_private, 'base64url'));
const payloads = input.bodies.map((body) =>
  ece
    .decrypt(Buffer.from(body, 'base64url'), { version: 'aes128gcm', privateKey: browser, authSecret: input.auth })
    .toString('utf8'),
);
process.stdout.write(JSON.stringify({ payloads }));
