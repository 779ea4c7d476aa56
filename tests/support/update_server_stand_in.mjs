// Stands in for the service's update host in tests: serves the files of the
// directory given as its one argument on 127.0.0.1 at a port of the system's
// choice, and prints "port N" once it listens. Every request is printed as
// "GET /path". A path under /hold/ is answered (with the file of the rest of
// the path) only after a line "release" arrives on standard input; "held /path"
// is printed when such a request waits. Missing files get 404. It ends when
// its standard input closes.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import readline from 'node:readline';

const root = path.resolve(process.argv[2]);
let waiting = [];

const serve = (response, urlPath) => {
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
    response.writeHead(200, { 'content-type': 'application/octet-stream' }).end(data);
  });
};

const server = http.createServer((request, response) => {
  const urlPath = new URL(request.url, 'http://127.0.0.1').pathname;
  process.stdout.write(`${request.method} ${urlPath}\n`);
  if (urlPath.startsWith('/hold/')) {
    waiting.push(() => serve(response, urlPath.slice('/hold'.length)));
    process.stdout.write(`held ${urlPath}\n`);
    return;
  }
  serve(response, urlPath);
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  if (line.trim() !== 'release') return;
  const ready = waiting;
  waiting = [];
  for (const answer of ready) answer();
}).on('close', () => {
  server.closeAllConnections();
  server.close();
  process.exit(0);
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`port ${server.address().port}\n`);
});
