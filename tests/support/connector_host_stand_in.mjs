// Stands in for the Chrome connector host: records how it was started into
// <--root>/host-record.json and exits.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

const args = process.argv.slice(2);
const root = args[args.indexOf('--root') + 1];
writeFileSync(join(root, 'host-record.json'), JSON.stringify({ script: process.argv[1], args }));
