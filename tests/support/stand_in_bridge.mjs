// Stands in for desktop-bridge.mjs in tests. It records every line it receives
// (<root>/received) and every start (<root>/starts), and answers each request
// line with the next step of <root>/script.json:
//   {"steps": [[action, ...], ...], "ignore_shutdown": false}
// A request without a step gets {"id", "ok": true, "result": {"op", "input"}}.
// Steps are counted across processes (<root>/cursor), so a restarted stand-in
// goes on with the next step.
// Actions:
//   {"do":"reply", "ok", "result", "error", "id", "extra":{}, "omit":[keys],
//    "array":true, "cr":true, "pad_to":bytes}
//   {"do":"write", "text"}          text as is
//   {"do":"bytes", "hex"}           raw bytes
//   {"do":"sleep", "ms"}
//   {"do":"block", "ms"}            the whole process stalls: nothing more is read
//   {"do":"close_input"}            closes its standard input and keeps running
//   {"do":"exit", "code"}
//   {"do":"fds"}                    reply with {"fds": {fd: link target}}
//   {"do":"arrived"}                reply with {"arrived": lines this process has received so far}
//   {"do":"hold_output", "ms", "chatty"}
//                                   starts a detached process that keeps this one's standard output
//                                   open for ms (writing a reply to id "holder" every 20 ms when
//                                   chatty); its pid is
//                                   appended to <root>/holders
//   {"do":"flood", "lines", "bytes", "sync"}
//                                   writes lines replies to ids "flood-<n>", each exactly bytes long,
//                                   waiting while the output is full (with "sync", without reading
//                                   its input meanwhile, as a bridge writing with Node's synchronous
//                                   pipe writes does); <root>/flooded gets a line per finished one
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : undefined;
};
const root = option('--root');
fs.mkdirSync(root, { recursive: true });
const file = (name) => path.join(root, name);

const watched = ['NODE_OPTIONS', 'NODE_PATH', 'PLAYWRIGHT_BROWSERS_PATH', 'PLAYWRIGHT_SKIP_BROWSER_GC',
  'QUORVEL_TEST_MARKER'];
const env = {};
for (const key of watched) if (key in process.env) env[key] = process.env[key];
fs.appendFileSync(file('starts'), JSON.stringify({
  pid: process.pid, args, script: process.argv[1], origin: option('--origin'), device: option('--device'),
  cwd: process.cwd(), env,
}) + '\n');

const readScript = () => {
  try {
    return JSON.parse(fs.readFileSync(file('script.json'), 'utf8'));
  } catch {
    return {};
  }
};
if (readScript().ignore_shutdown) setInterval(() => {}, 1 << 30);

const takeStep = (steps) => {
  let cursor = 0;
  try {
    cursor = Number(fs.readFileSync(file('cursor'), 'utf8')) || 0;
  } catch {}
  fs.writeFileSync(file('cursor'), String(cursor + 1));
  return steps?.[cursor];
};

const out = (bytes) => {
  let offset = 0;
  while (offset < bytes.length) {
    try {
      offset += fs.writeSync(1, bytes, offset);
    } catch (error) {
      // A reader that stopped reading must not end the stand-in.
      if (error.code === 'EPIPE') return;
      if (error.code !== 'EAGAIN') throw error;
    }
  }
};

const outWaiting = async (bytes) => {
  let offset = 0;
  while (offset < bytes.length) {
    try {
      offset += fs.writeSync(1, bytes, offset);
    } catch (error) {
      if (error.code === 'EPIPE') return;
      if (error.code !== 'EAGAIN') throw error;
      await new Promise((done) => setTimeout(done, 5));
    }
  }
};

const holdOutput = (action) => {
  const keep = `setTimeout(() => {}, ${action.ms});`;
  const line = JSON.stringify(JSON.stringify({ id: 'holder', ok: true, result: 1 }) + '\n');
  const chat = `setInterval(() => { try { require('fs').writeSync(1, ${line}); } catch {} }, 20);` +
    `setTimeout(() => process.exit(0), ${action.ms});`;
  const holder = spawn(process.execPath, ['-e', action.chatty ? chat : keep],
    { detached: true, stdio: ['ignore', 1, 'ignore'] });
  holder.unref();
  fs.appendFileSync(file('holders'), `${holder.pid}\n`);
};

const flood = async (action) => {
  for (let n = 1; n <= action.lines; n += 1) {
    const body = { id: `flood-${n}`, ok: true, result: '' };
    body.result = 'a'.repeat(action.bytes - Buffer.byteLength(JSON.stringify(body)));
    const bytes = Buffer.from(JSON.stringify(body) + '\n');
    if (action.sync) out(bytes);
    else await outWaiting(bytes);
    fs.appendFileSync(file('flooded'), `${n}\n`);
  }
};

const openFds = () => {
  const fds = {};
  for (const fd of fs.readdirSync('/proc/self/fd')) {
    try {
      fds[fd] = fs.readlinkSync(`/proc/self/fd/${fd}`);
    } catch {}
  }
  return fds;
};

const reply = (action, request) => {
  const id = 'id' in action ? action.id : request.id;
  const ok = 'ok' in action ? action.ok : true;
  let result = 'result' in action ? action.result : { op: request.op, input: request.input };
  const error = 'error' in action ? action.error : undefined;
  if (action.array) return JSON.stringify([id, ok, result ?? null, error ?? null]);
  let body = { id, ok, result, error, ...(action.extra ?? {}) };
  for (const key of action.omit ?? []) delete body[key];
  if (action.pad_to) {
    body = { id, ok, result: '' };
    const bare = Buffer.byteLength(JSON.stringify(body));
    body.result = 'a'.repeat(action.pad_to - bare);
  }
  return JSON.stringify(body);
};

const run = async (action, request) => {
  switch (action.do) {
    case 'reply':
      out(Buffer.from(reply(action, request) + (action.cr ? '\r\n' : '\n')));
      break;
    case 'write':
      out(Buffer.from(action.text));
      break;
    case 'bytes':
      out(Buffer.from(action.hex, 'hex'));
      break;
    case 'sleep':
      await new Promise((done) => setTimeout(done, action.ms));
      break;
    case 'block':
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, action.ms);
      break;
    case 'close_input':
      // Node keeps descriptor 0 open after destroy; the pipe needs its last reader gone.
      process.stdin.destroy();
      setImmediate(() => fs.closeSync(0));
      setInterval(() => {}, 1 << 30);
      break;
    case 'exit':
      process.exit(action.code ?? 0);
      break;
    case 'arrived':
      out(Buffer.from(JSON.stringify({ id: request.id, ok: true, result: { arrived } }) + '\n'));
      break;
    case 'hold_output':
      holdOutput(action);
      break;
    case 'flood':
      await flood(action);
      break;
    case 'fds':
      out(Buffer.from(JSON.stringify({ id: request.id, ok: true, result: { fds: openFds() } }) + '\n'));
      break;
  }
};

const handle = async (line) => {
  fs.appendFileSync(file('received'), Buffer.concat([line, Buffer.from('\n')]));
  let request;
  try {
    request = JSON.parse(line.toString('utf8'));
  } catch {
    return;
  }
  const script = readScript();
  if (request.id === 'shutdown') {
    if (!script.ignore_shutdown) process.exit(0);
    return;
  }
  const step = takeStep(script.steps) ?? [{ do: 'reply' }];
  for (const action of step) await run(action, request);
};

let arrived = 0;
let pending = Buffer.alloc(0);
let queue = Promise.resolve();
process.stdin.on('data', (chunk) => {
  pending = Buffer.concat([pending, chunk]);
  let at;
  while ((at = pending.indexOf(10)) >= 0) {
    const line = pending.subarray(0, at);
    pending = pending.subarray(at + 1);
    arrived += 1;
    queue = queue.then(() => handle(line));
  }
});
process.stdin.on('end', () => {
  queue.then(() => {
    if (!readScript().ignore_shutdown) process.exit(0);
  });
});
