// The browser half of the desktop sign-in: "/desktop-auth" is the page a person sees;
// "/desktop-auth/approve" (GET for tests, POST from the page's form) makes a one-time
// code for the challenge and sends the browser back to the app's loopback listener.
import { escapeHtml } from './http.mjs';
import { DEMO_USER_ID } from './seed.mjs';
import { isCallbackSafe, isValidChallenge } from './world.mjs';

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

function readRequest(params) {
  const challenge = params.get('challenge') ?? '';
  const state = params.get('state') ?? '';
  const portText = params.get('port') ?? '';
  const port = /^\d{1,5}$/.test(portText) ? Number(portText) : NaN;
  const problems = [];
  if (!isValidChallenge(challenge)) problems.push('the challenge is not an S256 challenge');
  if (!isCallbackSafe(state)) problems.push('the state value is missing or malformed');
  if (!(port >= 1 && port <= 65535)) problems.push('the port is missing or out of range');
  return { challenge, state, port, problems };
}

const STYLE = `body{margin:0;min-height:100vh;display:grid;place-items:center;background:#f4f5f7;color:#17181c;font:15px/1.5 system-ui,sans-serif}
main{width:340px;padding:28px 30px;background:#fff;border:1px solid #dde0e6;border-radius:12px}
h1{margin:0 0 4px;font-size:20px}p{margin:0 0 16px;color:#5b606b}label{display:block;font-size:13px;margin:0 0 4px}
input[type=email]{box-sizing:border-box;width:100%;padding:8px 10px;border:1px solid #c5c9d2;border-radius:8px;font:inherit;margin:0 0 10px}
button{width:100%;padding:9px;border:0;border-radius:8px;font:inherit;font-weight:600;cursor:pointer;margin:0 0 8px}
.primary{background:#ffd92e;color:#17181c}.secondary{background:#e8eaef;color:#17181c}.or{text-align:center;font-size:12px;color:#969ba7;margin:4px 0 12px}`;

export const HTML_TYPE = 'text/html; charset=utf-8';

// Every answer here is a page a browser shows, so it goes out as HTML: sent as
// plain text, a browser shows the page's source and the person cannot go on.
function htmlPage(status, title, inner, headers) {
  const body = `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title><style>${STYLE}</style></head><body><main>${inner}</main></body></html>`;
  return { status, body, contentType: HTML_TYPE, ...(headers ? { headers } : {}) };
}

export function signInPage(world, params) {
  const request = readRequest(params);
  if (request.problems.length) {
    return htmlPage(400, 'Tallomer sign-in', `<h1>This sign-in link is broken</h1><p>${escapeHtml(request.problems.join('; '))}. Go back to Tallomer and start again.</p>`);
  }
  const demo = world.user(DEMO_USER_ID);
  const hidden = ['challenge', 'state', 'port']
    .map((key) => `<input type="hidden" name="${key}" value="${escapeHtml(String(request[key]))}">`)
    .join('');
  const email = params.get('email') ?? '';
  const inner = `<h1>Sign in to Tallomer</h1><p>Tallomer Desktop asks to sign you in.</p>
<form method="post" action="/desktop-auth/approve" id="signin-form">${hidden}
<label for="email">Work email</label>
<input type="email" id="email" name="email" value="${escapeHtml(email)}" autocomplete="email">
<button type="submit" class="primary" name="as" value="email" id="continue-email">Continue with this email</button>
${demo ? `<div class="or">or</div><button type="submit" class="secondary" name="as" value="demo" id="sign-in-demo">Sign in as ${escapeHtml(demo.name)}</button>` : ''}
</form>`;
  return htmlPage(200, 'Sign in to Tallomer', inner);
}

// Answers a 302 to the app's loopback callback, or an HTML page saying what is wrong.
export function approve(world, params) {
  const request = readRequest(params);
  if (request.problems.length) {
    return htmlPage(400, 'Tallomer sign-in', `<h1>This sign-in link is broken</h1><p>${escapeHtml(request.problems.join('; '))}.</p>`);
  }
  const as = params.get('as');
  const email = (params.get('email') ?? '').trim();
  let user;
  if (params.get('userId')) {
    user = world.user(params.get('userId'));
  } else if (as === 'demo' || (!as && !email)) {
    user = world.user(DEMO_USER_ID);
  } else if (EMAIL.test(email) && email.length <= 254) {
    user = world.findOrCreateUserByEmail(email);
  } else {
    const back = new URLSearchParams({ challenge: request.challenge, state: request.state, port: String(request.port), email });
    return htmlPage(
      400,
      'Tallomer sign-in',
      `<h1>Check the email address</h1><p>"${escapeHtml(email)}" is not a whole email address.</p><p><a href="/desktop-auth?${escapeHtml(back.toString())}">Try again</a></p>`,
    );
  }
  if (!user) return htmlPage(404, 'Tallomer sign-in', '<h1>No such user</h1>');
  const code = world.issueCode({ userId: user.id, challenge: request.challenge });
  // Only ever the loopback address: the port comes from the link and nothing else.
  const location = `http://127.0.0.1:${request.port}/callback?code=${code}&state=${request.state}`;
  return htmlPage(302, 'Redirecting', `<p>Back to <a href="${escapeHtml(location)}">Tallomer</a>…</p>`, { Location: location });
}
