// Stands in for the service's update host in tests: serves the files of the
// directory given as its first argument over https on 127.0.0.1 (certificate
// and key files: the second and third arguments), and over plain http on a
// second port. Prints "port N" and "plain-port M" once both listen. Every
// request is printed as "GET /path". Missing files get 404. Special paths:
//   /hold/<rest>           answered with <rest> only after a line "release"
//                          arrives on standard input; prints "held /hold/<rest>"
//   /stall/<rest>          never answered at all
//   /redirect-plain/<rest> a 302 to <rest> on the plain http port
//   /chunked/<rest>        <rest> sent without a declared length
// It ends when its standard input closes.
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import path from 'node:path';
import readline from 'node:readline';

const root = path.resolve(process.argv[2]);
let waiting = [];
let plainPort = 0;

const serve = (response, urlPath, chunked = false) => {
  const file = path.join(root, decodeURIComponent(urlPath));
  if (!file.startsWith(root + path.sep)) {
    response.writeHead(403).end();
    return;
  }
  fs.readFile(file, (error, data) => {
    if (error) {
      response.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
      return;
    }
    if (chunked) {
      response.writeHead(200, { 'content-type': 'application/octet-stream' });
      response.write(data);
      response.end();
      return;
    }
    response.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': data.length }).end(data);
  });
};

const handle = (request, response) => {
  const urlPath = new URL(request.url, 'http://127.0.0.1').pathname;
  process.stdout.write(`${request.method} ${urlPath}\n`);
  if (urlPath.startsWith('/hold/')) {
    waiting.push(() => serve(response, urlPath.slice('/hold'.length)));
    process.stdout.write(`held ${urlPath}\n`);
    return;
  }
  if (urlPath.startsWith('/stall/')) return;
  if (urlPath.startsWith('/redirect-plain/')) {
    const rest = urlPath.slice('/redirect-plain'.length);
    response.writeHead(302, { location: `http://127.0.0.1:${plainPort}${rest}` }).end();
    return;
  }
  if (urlPath.startsWith('/chunked/')) {
    serve(response, urlPath.slice('/chunked'.length), true);
    return;
  }
  serve(response, urlPath);
};

const secure = https.createServer(
  { cert: fs.readFileSync(process.argv[3]), key: fs.readFileSync(process.argv[4]) }, handle);
const plain = http.createServer(handle);

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  if (line.trim() !== 'release') return;
  const ready = waiting;
  waiting = [];
  for (const answer of ready) answer();
}).on('close', () => {
  for (const server of [secure, plain]) {
    server.closeAllConnections();
    server.close();
  }
  process.exit(0);
});

plain.listen(0, '127.0.0.1', () => {
  plainPort = plain.address().port;
  secure.listen(0, '127.0.0.1', () => {
    process.stdout.write(`plain-port ${plainPort}\nport ${secure.address().port}\n`);
  });
});
