// The person at the browser during a desktop sign-in: Debian's chromium opens the
// address the app handed to the desktop, a click on the page's button named
// argv[3] (as a person clicks it: the pointer over the button, pressed and let go),
// and the browser follows the service back to the app's loopback listener.
//
//   node sign_in_browser.mjs <address> <button name> <screenshot folder>
//
// Prints one JSON line: { ok, contentType, callback, callbackText } or { ok: false, error, ... }.
// playwright-core is the web interface's development dependency.
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const require = createRequire(new URL('../../web/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const [address, buttonName, shots] = process.argv.slice(2);
const result = { ok: false };
const profile = mkdtempSync(join(tmpdir(), 'tallomer-chromium-'));
let context;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  });
  const page = context.pages()[0] ?? (await context.newPage());
  const response = await page.goto(address, { waitUntil: 'load' });
  result.contentType = response?.headers()['content-type'] ?? null;
  await page.screenshot({ path: join(shots, 'sign-in-page.png') });
  const button = page.getByRole('button', { name: buttonName });
  if ((await button.count()) !== 1) {
    result.error = `no button "${buttonName}" on the page`;
    result.pageText = (await page.locator('body').innerText()).slice(0, 400);
  } else {
    const back = page.waitForURL(/^http:\/\/127\.0\.0\.1:\d+\/callback\?/, { waitUntil: 'load', timeout: 30_000 });
    await button.click();
    await back;
    result.callback = page.url();
    result.callbackText = await page.locator('body').innerText();
    await page.screenshot({ path: join(shots, 'sign-in-callback.png') });
    result.ok = true;
  }
} catch (error) {
  result.error = String(error?.message ?? error);
} finally {
  await context?.close().catch(() => {});
  rmSync(profile, { recursive: true, force: true });
}
console.log(JSON.stringify(result));
