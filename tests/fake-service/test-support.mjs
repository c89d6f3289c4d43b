// What the fake service's test files share: the real server as a child process and
// plain HTTP calls to it.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash, randomBytes } from 'node:crypto';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const SERVER = fileURLToPath(new URL('./server.mjs', import.meta.url));

export async function startServer(args = [], { captureStderr = false } = {}) {
  const child = spawn(process.execPath, [SERVER, ...args], { stdio: ['pipe', 'pipe', captureStderr ? 'pipe' : 'inherit'] });
  const output = { stderr: '' };
  const stderrClosed = captureStderr ? once(child.stderr, 'close') : Promise.resolve();
  child.stderr?.on('data', (chunk) => {
    output.stderr += chunk;
  });
  const lines = createInterface({ input: child.stdout });
  const [first] = await once(lines, 'line');
  const { port } = JSON.parse(first);
  return { child, port, origin: `http://127.0.0.1:${port}`, output, stderrClosed };
}

export async function stopServer(other) {
  const exited = once(other.child, 'exit');
  other.child.kill('SIGTERM');
  await exited;
  await other.stderrClosed;
}

export async function apiOn(base, method, path, { token, body, headers = {} } = {}) {
  const res = await fetch(`${base}/api${path}`, {
    method,
    headers: {
      ...(token ? { authorization: `Bearer ${token}` } : {}),
      ...(body === undefined ? {} : { 'content-type': 'application/json' }),
      ...headers,
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    json = undefined;
  }
  return { status: res.status, headers: res.headers, text, json };
}

export function pkcePair() {
  const verifier = randomBytes(32).toString('hex');
  const challenge = createHash('sha256').update(verifier).digest('base64url');
  return { verifier, challenge };
}

// Walks the browser half of the sign-in as a plain HTTP client: the approve address
// answers the redirect to the app's loopback listener.
export async function approveSignIn(base, challenge, { state = 'st8_value-1', port = 51234, email } = {}) {
  const query = new URLSearchParams({ challenge, state, port: String(port) });
  if (email) query.set('email', email);
  const res = await fetch(`${base}/desktop-auth/approve?${query}`, { redirect: 'manual' });
  assert.equal(res.status, 302);
  const location = new URL(res.headers.get('location'));
  return { location, code: location.searchParams.get('code'), state: location.searchParams.get('state') };
}
