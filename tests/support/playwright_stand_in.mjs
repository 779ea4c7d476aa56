// Stands in for the Playwright command-line tool. It reads script.json from
// its own directory and appends one record per run (argv, environment, pid,
// working directory, where its standard streams lead) to runs.jsonl there.
// Script: {"action": "install" | "fail" | "signal" | "hang",
// "code": exit code for "fail", "delayMs": wait before acting,
// "releaseFile": for "hang", a file whose appearance lets it install}.
import { appendFileSync, existsSync, mkdirSync, readFileSync, readlinkSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const script = JSON.parse(readFileSync(join(here, 'script.json'), 'utf8'));
appendFileSync(join(here, 'runs.jsonl'),
  JSON.stringify({
    argv: process.argv.slice(1), env: process.env, pid: process.pid, cwd: process.cwd(),
    streams: [0, 1, 2].map((fd) => readlinkSync(`/proc/self/fd/${fd}`)),
  }) + '\n');

function install() {
  mkdirSync(join(process.env.PLAYWRIGHT_BROWSERS_PATH, 'chromium-1187'), { recursive: true });
  process.exit(0);
}

function act() {
  switch (script.action) {
    case 'install': return install();
    case 'fail': return process.exit(script.code ?? 1);
    case 'signal': return process.kill(process.pid, 'SIGKILL');
    case 'hang':
      setInterval(() => {
        if (script.releaseFile && existsSync(script.releaseFile)) install();
      }, 20);
      return;
    default: process.exit(97);
  }
}

setTimeout(act, script.delayMs ?? 0);
