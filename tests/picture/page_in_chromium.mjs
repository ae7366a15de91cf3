// What the checks of metrics-compare's pictures share (check_picture.mjs for a comparison's,
// check_history_picture.mjs for a history's): a page opened in Debian's Chromium, headless, from
// file:// with every request but the page's own refused and each one counted, the console watched, and
// the page drawn; the checks' tally; and a report's text as the page shows it.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

// A report's text as the page shows it: line ends as an HTML parser reads them, a NUL as U+FFFD,
// without the isolate marks the page adds around (or drops from) a value, and each C1 control spelt out
// as the page writes it ("\\u009b": a browser reads a C1 control's reference as another character).
export const shown = (text) => text.replace(/\r\n?/g, '\n').replace(/\0/g, '\ufffd').replace(/[\u2066-\u2069]/g, '')
  .replace(/[\u0080-\u009f]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);

// Each check printed as it is made; `failures` the ones that failed.
export function checks() {
  const failures = [];
  const check = (condition, what) => {
    if (!condition) failures.push(what);
    console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}`);
  };
  // The closing line and the exit status: 0 when every check passed.
  const finish = (html) => {
    console.log(failures.length === 0 ? `${html}: every check passed` : `${html}: ${failures.length} checks failed`);
    process.exit(failures.length === 0 ? 0 : 1);
  };
  return { check, failures, finish };
}

// Opens `html` in a fresh profile and waits until the page says whether it drew (body[data-picture]
// leaves "pending"): the page, its state, what it fetched and what reached its console. close() ends the
// browser and removes the profile.
export async function openPicture(modules, html, check) {
  const { chromium } = await import(pathToFileURL(path.join(modules, 'playwright-core', 'index.mjs')).href);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'picture-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1300, height: 900 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  const close = async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  try {
    const pageUrl = pathToFileURL(path.resolve(html)).href;
    const fetched = [];
    const consoleProblems = [];
    await context.route('**/*', (route) => (route.request().url() === pageUrl ? route.continue() : route.abort()));
    context.on('request', (request) => { if (request.url() !== pageUrl) fetched.push(request.url()); });
    const page = context.pages()[0] ?? await context.newPage();
    page.on('websocket', (socket) => fetched.push(socket.url()));
    page.on('console', (message) => {
      if (message.type() === 'error' || message.type() === 'warning') consoleProblems.push(`${message.type()}: ${message.text()}`);
    });
    page.on('pageerror', (error) => consoleProblems.push(`page error: ${error.message}`));
    await page.goto(pageUrl);
    await page.waitForFunction(() => document.body.dataset.picture !== 'pending', null, { timeout: 60000 });
    const state = await page.evaluate(() => document.body.dataset.picture);
    check(state === 'drawn', `every plot drawn (the page says "${state}")`);
    // What the page fetched and said, checked once the caller is done with it.
    const checkQuiet = () => {
      check(fetched.length === 0, `nothing is fetched${fetched.length ? ': ' + fetched.join(', ') : ''}`);
      check(consoleProblems.length === 0,
            `no console error or warning${consoleProblems.length ? ': ' + consoleProblems.join(' | ') : ''}`);
    };
    return { page, profile, checkQuiet, close };
  } catch (error) {
    await close();
    throw error;
  }
}
