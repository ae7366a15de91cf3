// Opens a picture metrics-compare wrote in Debian's Chromium (headless, every request refused) and
// checks that no value reorders its neighbours: every occurrence of each marker word, in the page's
// text and in its plots' text, is laid out left to right, letter after letter. The hostile reports put
// a marker at the start of each value that follows another value (a version after its image, the next
// Windows version in a list), so that a right-to-left override left open in the value before it would
// show as the marker reversed.
//
//   node neighbours_in_chromium.mjs NODE_MODULES PAGE.html MARKER...
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [modules, html, ...markers] = process.argv.slice(2);
const { chromium } = await import(pathToFileURL(path.join(modules, 'playwright-core', 'index.mjs')).href);
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true,
                                        args: ['--no-sandbox', '--disable-gpu'] });
let failed = 0;
try {
  const page = await browser.newPage({ viewport: { width: 1300, height: 900 } });
  const pageUrl = pathToFileURL(path.resolve(html)).href;
  await page.route('**/*', (route) => (route.request().url() === pageUrl ? route.continue() : route.abort()));
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.body.dataset.picture !== 'pending', null, { timeout: 60000 });
  const found = await page.evaluate((words) => {
    const results = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent;
      const hidden = node.parentElement?.closest('details:not([open]), script, style, noscript');
      if (hidden) continue;
      for (const word of words) {
        for (let at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
          const lefts = [];
          for (let i = at; i < at + word.length; ++i) {
            const range = document.createRange();
            range.setStart(node, i);
            range.setEnd(node, i + 1);
            const box = range.getBoundingClientRect();
            if (box.width > 0) lefts.push(box.left);
          }
          if (lefts.length < 2) continue;  // not laid out (off screen, clipped away)
          results.push({ word, where: node.parentElement?.tagName ?? '?', text: text.slice(0, 80),
                         ordered: lefts.every((left, i) => i === 0 || left > lefts[i - 1]) });
        }
      }
    }
    return results;
  }, markers);
  for (const marker of markers) {
    const seen = found.filter((f) => f.word === marker);
    if (seen.length === 0) {
      console.log(`FAIL ${marker}: not laid out anywhere in the page`);
      ++failed;
    }
    for (const f of seen.filter((s) => !s.ordered)) {
      console.log(`FAIL ${marker} reversed in <${f.where}>: ${JSON.stringify(f.text)}`);
      ++failed;
    }
    console.log(`${marker}: ${seen.length} occurrences laid out, ${seen.filter((s) => s.ordered).length} left to right`);
  }
} finally {
  await browser.close();
}
process.exit(failed === 0 ? 0 : 1);
