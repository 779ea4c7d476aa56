// Stands in for desktop-bridge.mjs in tests of a bridge that writes without
// end. It reads <root>/flood.json:
//   {"line": text, "from": "after_reply" | "instead_of_reply"}
// and, from the moment it says, has the line followed by a newline written to
// its output again and again until the output is closed: after answering its
// first request ("after_reply"), or on reading its second request, which it
// never answers ("instead_of_reply"). It goes on reading its input meanwhile,
// appends its start to <root>/starts as the other stand-in does, and ends on
// the shutdown line.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const args = process.argv.slice(2);
const root = args[args.indexOf('--root') + 1];
fs.mkdirSync(root, { recursive: true });
fs.appendFileSync(path.join(root, 'starts'), JSON.stringify({ pid: process.pid }) + '\n');
const { line, from } = JSON.parse(fs.readFileSync(path.join(root, 'flood.json'), 'utf8'));

// Three processes write the same output, so it is full whenever it is read;
// each ends once the output is closed. Each write is whole lines of at most
// PIPE_BUF bytes, which a pipe never interleaves with another writer's, so the
// flood never cuts a line of another.
const writer = `const fs = require('fs');
  const text = process.argv[1] + '\\n';
  const block = Buffer.from(text.repeat(Math.max(1, Math.floor(4096 / Buffer.byteLength(text)))));
  for (;;) {
    try { fs.writeSync(1, block); }
    catch (error) { if (error.code === 'EPIPE') process.exit(0); }
  }`;
let flooding = false;
const flood = () => {
  flooding = true;
  write(Buffer.from(`${line}\n`.repeat(1024)));
  for (let n = 0; n < 3; n += 1) spawn(process.execPath, ['-e', writer, line], { stdio: ['ignore', 1, 'ignore'] });
};

const write = (bytes) => {
  for (let offset = 0; offset < bytes.length;) {
    try {
      offset += fs.writeSync(1, bytes, offset);
    } catch (error) {
      if (error.code !== 'EAGAIN') throw error;
    }
  }
};

let answered = 0;
let pending = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  pending += chunk;
  let at;
  while ((at = pending.indexOf('\n')) >= 0) {
    const request = JSON.parse(pending.slice(0, at));
    pending = pending.slice(at + 1);
    if (request.id === 'shutdown') process.exit(0);
    if (flooding) continue;
    answered += 1;
    if (from === 'after_reply' || answered === 1) {
      write(Buffer.from(JSON.stringify({ id: request.id, ok: true, result: 'first' }) + '\n'));
    }
    if (from === 'after_reply' || answered === 2) flood();
  }
});
process.stdin.on('end', () => process.exit(0));
