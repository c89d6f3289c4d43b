// Small HTTP helpers shared by the service routes and the control interface.

const MAX_BODY_BYTES = 8 * 1024 * 1024;

export function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(Object.assign(new Error('request body too large'), { status: 413 }));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

// The body as the service reads it: JSON when it parses, else the text (or null).
export function decodeBody(raw, contentType = '') {
  if (!raw.length) return { text: '', json: undefined, isJson: false };
  const text = raw.toString('utf8');
  try {
    return { text, json: JSON.parse(text), isJson: true };
  } catch {
    return { text, json: undefined, isJson: false, looksJson: contentType.includes('json') };
  }
}

export function queryObject(searchParams) {
  const out = {};
  for (const [key, value] of searchParams) {
    if (key in out) out[key] = [].concat(out[key], value);
    else out[key] = value;
  }
  return out;
}

// Writes a reply. `date`: undefined → the service clock's time; null → no Date
// header at all; text → sent as it is (it may be deliberately malformed).
export function send(res, status, body, { headers = {}, date, clock, contentType } = {}) {
  if (res.headersSent || res.destroyed) return;
  let payload;
  let type = contentType;
  if (body === undefined) {
    payload = '';
  } else if (typeof body === 'string' || Buffer.isBuffer(body)) {
    payload = body;
    type ??= 'text/plain; charset=utf-8';
  } else {
    payload = JSON.stringify(body);
    type ??= 'application/json; charset=utf-8';
  }
  if (date === null) {
    res.sendDate = false;
  } else {
    res.setHeader('Date', date ?? new Date(clock ? clock.now() : Date.now()).toUTCString());
  }
  if (type) res.setHeader('Content-Type', type);
  res.setHeader('Cache-Control', 'no-store');
  for (const [name, value] of Object.entries(headers)) {
    if (value === null) res.removeHeader(name);
    else res.setHeader(name, value);
  }
  res.setHeader('Content-Length', Buffer.byteLength(payload));
  res.writeHead(status);
  res.end(payload);
}

// Matches "/a/:b/c" against a path split into decoded segments.
export function matchPattern(pattern, segments) {
  const parts = pattern.split('/').filter(Boolean);
  if (parts.length !== segments.length) return null;
  const params = {};
  for (let i = 0; i < parts.length; i += 1) {
    if (parts[i].startsWith(':')) params[parts[i].slice(1)] = segments[i];
    else if (parts[i] !== segments[i]) return null;
  }
  return params;
}

export function splitPath(pathname) {
  return pathname
    .split('/')
    .filter(Boolean)
    .map((segment) => decodeURIComponent(segment));
}

export const escapeHtml = (text) =>
  String(text).replaceAll('&', '&amp;').replaceAll('<', '&lt;').replaceAll('>', '&gt;').replaceAll('"', '&quot;').replaceAll("'", '&#39;');
