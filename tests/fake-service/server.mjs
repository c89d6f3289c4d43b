#!/usr/bin/env node
// Runs the fake Tallomer service on 127.0.0.1 and prints {"port":N} once it listens.
//
//   node tests/fake-service/server.mjs [--port N] [--no-stdin-watch] [--world-file FILE]
//
// With --world-file the world (accounts, tokens, sessions and their entries, timers)
// is read from FILE at the start and written back after every change; a FILE that
// cannot be read is moved aside, with a one-line message on standard error, and the
// demo world starts. Without it every start is the demo world.
// It stops on SIGTERM or SIGINT, and when its standard input is a pipe that closes,
// so a test process that dies cannot leave it running. Standard input that is a
// terminal or /dev/null is not watched (or pass --no-stdin-watch).
import { fstatSync } from 'node:fs';
import { createFakeService } from './lib/app.mjs';
import { WorldFile } from './lib/world-file.mjs';

function parseArgs(argv) {
  const options = { port: 0, watchStdin: true, worldFile: null };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    if (arg === '--port') options.port = Number(argv[++i]);
    else if (arg.startsWith('--port=')) options.port = Number(arg.slice(7));
    else if (arg === '--no-stdin-watch') options.watchStdin = false;
    else if (arg === '--world-file') options.worldFile = argv[++i];
    else if (arg.startsWith('--world-file=')) options.worldFile = arg.slice(13);
    else throw new Error(`unknown argument: ${arg}`);
  }
  if (options.worldFile !== null && !options.worldFile) throw new Error('--world-file takes a file');
  if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) throw new Error('--port takes 0 to 65535');
  return options;
}

function stdinIsPipe() {
  try {
    const stat = fstatSync(0);
    return stat.isFIFO() || stat.isSocket();
  } catch {
    return false;
  }
}

const options = parseArgs(process.argv.slice(2));
const service = createFakeService({ worldFile: options.worldFile ? new WorldFile(options.worldFile) : null });
const port = await service.listen(options.port, '127.0.0.1');

let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  await service.close();
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
if (options.watchStdin && stdinIsPipe()) {
  process.stdin.on('end', stop);
  process.stdin.on('close', stop);
  process.stdin.on('error', stop);
  process.stdin.resume();
}

process.stdout.write(`${JSON.stringify({ port })}\n`);
