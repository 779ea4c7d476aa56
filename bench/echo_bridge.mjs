// The least a bridge can do: answer each request line with
// {"id":…,"ok":true,"result":<its input>}, with no file I/O, so that a bench
// measures the protocol and not the bridge's work. A request whose input
// holds "delayMs" is answered that many milliseconds later, as a bridge that
// does some work would. Ends with its input.
let pending = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  pending += chunk;
  for (let newline = pending.indexOf('\n'); newline >= 0; newline = pending.indexOf('\n')) {
    const line = pending.slice(0, newline);
    pending = pending.slice(newline + 1);
    const request = JSON.parse(line);
    const answer = () => process.stdout.write(JSON.stringify({ id: request.id, ok: true, result: request.input }) + '\n');
    if (request.input?.delayMs) setTimeout(answer, request.input.delayMs);
    else answer();
  }
});
process.stdin.on('end', () => process.exit(0));
