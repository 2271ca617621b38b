// A loopback proxy that adds the bearer token to every request and passes
// everything else (the Host and Origin headers included) unchanged, for
// tools that cannot send a header of their own.
//   node bearer_proxy.mjs NPM_DIR TARGET_PORT TOKEN  (NPM_DIR unused: the fixtures pass it first)
// Prints {"port": N} once it listens.
import http from 'node:http';

const [, targetPort, token] = process.argv.slice(2);
const server = http.createServer((req, res) => {
  const headers = { ...req.headers, authorization: `Bearer ${token}` };
  const out = http.request({ host: '127.0.0.1', port: Number(targetPort), method: req.method, path: req.url, headers },
    (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    });
  out.on('error', () => {
    res.writeHead(502);
    res.end();
  });
  req.pipe(out);
});
server.listen(0, '127.0.0.1', () => console.log(JSON.stringify({ port: server.address().port })));
