// Opens a history's picture (metrics-compare history --html) in Debian's Chromium, headless, from
// file:// with every request but the page's own refused, and checks what a reader relies on:
//  - nothing is fetched, and no script error or warning reaches the console; every plot is drawn;
//  - each metric's plot has a visible point per run that has the metric, as metrics-compare history
//    --json lists them, a rule per change, an interval band per change and two levels per change;
//  - the warnings come first, each in words; the changes' table has a row per change naming its first
//    run after; every plot has a text alternative.
//
// node check_history_picture.mjs --modules DIR --html FILE --json FILE
// Run it under `unshare -n` too: the page must open the same without any network.

import fs from 'node:fs';

import { checks, openPicture, shown } from '../picture/page_in_chromium.mjs';

const options = {};
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const required of ['modules', 'html', 'json']) {
  if (!options[required]) throw new Error(`--${required} is required`);
}
const history = JSON.parse(fs.readFileSync(options.json, 'utf8'));
const { check, finish } = checks();

const { page, checkQuiet, close } = await openPicture(options.modules, options.html, check);
try {
  const plots = await page.evaluate(() => Array.from(document.querySelectorAll('figure[data-metric]'), (figure) => {
    const frame = figure.querySelector('svg')?.getBoundingClientRect();
    const runs = Array.from(figure.querySelectorAll('g.runs_marks > path'), (point) => {
      const box = point.getBoundingClientRect();
      const style = getComputedStyle(point);
      return box.width > 0 && box.height > 0 && frame && box.left >= frame.left - 1 && box.right <= frame.right + 1 &&
             box.top >= frame.top - 1 && box.bottom <= frame.bottom + 1 && style.visibility !== 'hidden' &&
             Number(style.opacity) > 0;
    });
    return {
      metric: figure.dataset.metric,
      runs: runs.length,
      visible: runs.filter(Boolean).length,
      changes: figure.querySelectorAll('g.changes_marks > *').length,
      intervals: figure.querySelectorAll('g.intervals_marks > path').length,
      levels: figure.querySelectorAll('g.levels_marks > *').length,
      labelled: (figure.querySelector('.plot')?.getAttribute('aria-label') ?? '').length > 0,
    };
  }));
  check(plots.length === history.metrics.length, `a plot per metric (${plots.length} of ${history.metrics.length})`);
  for (const metric of history.metrics) {
    const plot = plots.find((p) => shown(p.metric) === shown(metric.name));
    if (!plot) {
      check(false, `${metric.name} has its plot`);
      continue;
    }
    const n = metric.points.length;
    const k = metric.changes.length;
    check(plot.runs === n && plot.visible === n, `${metric.name}: ${n} runs, ${plot.runs} points, ${plot.visible} visible`);
    check(plot.changes === k, `${metric.name}: a rule per change (${plot.changes} of ${k})`);
    check(plot.intervals === k, `${metric.name}: an interval per change (${plot.intervals} of ${k})`);
    check(plot.levels === 2 * k, `${metric.name}: two levels per change (${plot.levels} of ${2 * k})`);
    check(plot.labelled, `${metric.name}: the plot has a text alternative`);
  }

  const words = await page.evaluate(() => {
    const warnings = document.getElementById('warnings');
    const firstFigure = document.querySelector('figure');
    return {
      warningsFirst: Boolean(warnings && firstFigure &&
                             (warnings.compareDocumentPosition(firstFigure) & Node.DOCUMENT_POSITION_FOLLOWING)),
      warningsText: warnings?.textContent ?? '',
      rows: Array.from(document.querySelectorAll('#changes tbody tr'), (row) => row.textContent),
    };
  });
  check(words.warningsFirst, 'the warnings come before the plots');
  for (const warning of history.warnings) {
    check(shown(words.warningsText).includes(shown(warning.message)), `warning ${warning.code} is there in words`);
  }
  const changes = history.metrics.flatMap((metric) => metric.changes.map((change) => ({ metric: metric.name, change })));
  check(words.rows.length === changes.length, `a row per change (${words.rows.length} of ${changes.length})`);
  for (const { metric, change } of changes) {
    check(words.rows.some((row) => shown(row).includes(shown(metric)) && shown(row).includes(shown(change.firstRunAfter.source)) &&
                                   row.includes(change.firstRunAfter.start)),
          `the change in ${metric} names its first run after, ${change.firstRunAfter.source}`);
  }
  checkQuiet();
} finally {
  await close();
}
finish(options.html);
