// Writes a copy of a detailed report with one metric's cycle times scaled, and optionally a new agent
// that correlated with that metric in some of its cycles: a candidate with a known change.
//   node derive_report.mjs IN OUT METRIC FACTOR [--new-agent IMAGE VERSION CYCLES]
import fs from 'node:fs';

const [input, output, metricName, factorText, option, image, version, cyclesText] = process.argv.slice(2);
const factor = Number(factorText);
const correlated = Number(cyclesText);
if (!input || !output || !metricName || !(factor > 0) ||
    (option && (option !== '--new-agent' || !version || !(Number.isInteger(correlated) && correlated > 0)))) {
  console.error('usage: derive_report.mjs IN OUT METRIC FACTOR [--new-agent IMAGE VERSION CYCLES]');
  process.exit(2);
}
const report = JSON.parse(fs.readFileSync(input, 'utf8'));
const metric = report.metrics.find((m) => m.name === metricName);
if (!metric) {
  console.error(`${input} has no metric ${metricName}`);
  process.exit(2);
}
metric.cycleSeconds = metric.cycleSeconds.map((seconds) => (seconds === null ? null : seconds * factor));
if (metric.perIterationSeconds) {
  for (const key of ['min', 'median', 'mean', 'max', 'standardDeviation']) {
    if (typeof metric.perIterationSeconds[key] === 'number') metric.perIterationSeconds[key] *= factor;
  }
}
if (option) {
  const template = report.agents.find((agent) => !agent.thisProgram);
  if (!template) {
    console.error(`${input} has no agent to model the new one on`);
    process.exit(2);
  }
  const processId = Math.max(...report.agents.map((agent) => agent.processId)) + 4;
  report.agents.push({ ...template, processId, image, imageMissing: null, fileVersion: version, versionMissing: null,
                       weightSeconds: 0.05 * correlated, correlatedMetrics: [metricName] });
  metric.agents.push({ processId, busyCycles: correlated, correlatedCycles: correlated, weightSeconds: 0.05 * correlated });
}
fs.writeFileSync(output, JSON.stringify(report, null, 2) + '\n');
