// A fleet's endpoints against their peers and through time, in a real engine: builds a small fleet of
// daily histories from the committed real report, exports it with metrics-compare, runs
// metrics-compare history over each endpoint's folder as docs/fleet.md shows, and runs queries 5 to 10
// of docs/fleet.md exactly as the page prints them in DuckDB (@duckdb/node-api). The fleet: 9 endpoints
// of the report's own class and 3 of a class too small for a baseline, 20 days each, every run's times
// scaled by a run-to-run spread of its own; endpoint-02 has Memory 3 times slower in its last 5 runs;
// on endpoints 04 to 07 a sensor's version 2.0.0.0 arrives on day 11 with CreateProcess 1.6 times
// slower from then on. Checks:
//  - run_metrics: a row per run and metric, each run's median of its cycles' times per iteration and
//    its endpoint as the folder named, its class from the machine section;
//  - query 5: a baseline per metric of the large class only, its median that of the runs' medians;
//  - query 6: every run of the large class with its percentile, equal to one computed here;
//  - query 7: endpoint-02's Memory, and nothing else;
//  - change points (history --json per endpoint): CreateProcess from day 11 on endpoints 04 to 07, with
//    the sensor appeared, and endpoint-02's Memory from day 16, and no other;
//  - query 8 lists them; query 9 ranks the sensor 2.0.0.0 first for CreateProcess, 4 endpoints, median
//    ratio near 1.6; query 10 ranks it first for CreateProcess with 4 changes on 4 endpoints.
//
//   node check_fleet_history.mjs METRICS_COMPARE DOCS_FLEET_MD FIXTURES_DIR NPM_DIR SCRATCH_DIR
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { fleetCheckArguments, fleetSql, seededRandom } from './fleet_setup.mjs';

const { compareProgram, docsPage, fixtures, scratch, DuckDBInstance } = fleetCheckArguments('check_fleet_history.mjs');

let failed = 0;
function check(condition, what) {
  if (!condition) failed += 1;
  console.log(`${condition ? 'ok  ' : 'FAIL'} ${what}`);
}
const json = (value) => JSON.stringify(value, (k, v) => (typeof v === 'bigint' ? Number(v) : v));
const number = (value) => (typeof value === 'bigint' ? Number(value) : value);

const { spread } = seededRandom(30);

const base = JSON.parse(fs.readFileSync(path.join(fixtures, 'default-run-c10.json'), 'utf8'));
const SENSOR = 'C:\\Program Files\\Sensor\\sensor.exe';
const DAYS = 20;
const ARRIVAL = 10;  // day 11, counted from 1
const SLOW_FROM = 15;
const endpoints = Array.from({ length: 12 }, (_, i) => `endpoint-${String(i + 1).padStart(2, '0')}`);
const smallClass = new Set(['endpoint-10', 'endpoint-11', 'endpoint-12']);
const sensorEndpoints = new Set(['endpoint-04', 'endpoint-05', 'endpoint-06', 'endpoint-07']);
const dayOf = (day) => new Date(Date.UTC(2026, 10, 1 + day)).toISOString().slice(0, 10);

fs.rmSync(scratch, { recursive: true, force: true });
const fleet = path.join(scratch, 'fleet');
const expectedMedians = new Map();  // endpoint/source/metric -> median seconds per iteration
for (const endpoint of endpoints) {
  fs.mkdirSync(path.join(fleet, endpoint), { recursive: true });
  for (let day = 0; day < DAYS; ++day) {
    const document = structuredClone(base);
    document.run.start = `${dayOf(day)}T06:${String(endpoints.indexOf(endpoint)).padStart(2, '0')}:00.000Z`;
    if (smallClass.has(endpoint)) document.machine.processorModel = 'Small Example CPU';
    for (const metric of document.metrics) {
      let scale = spread(0.1);
      if (endpoint === 'endpoint-02' && metric.name === 'Memory' && day >= SLOW_FROM) scale *= 3;
      if (sensorEndpoints.has(endpoint) && metric.name === 'CreateProcess' && day >= ARRIVAL) scale *= 1.6;
      metric.cycleSeconds = metric.cycleSeconds.map((s) => (s === null ? null : s * scale));
      const times = metric.cycleSeconds.filter((s) => s > 0).map((s) => s / metric.iterationsPerCycle).sort((a, b) => a - b);
      const middle = times.length >> 1;
      expectedMedians.set(`${endpoint}/${dayOf(day)}.json/${metric.name}`,
                          times.length % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2);
    }
    if (sensorEndpoints.has(endpoint) && day >= ARRIVAL) {
      document.agents.push({ processId: 9100, startTime: `${dayOf(day)}T05:00:00.000Z`, image: SENSOR, imageMissing: null,
                             fileVersion: '2.0.0.0', versionMissing: null, identity: 'running', ownerKind: 'system',
                             thisProgram: false, inTabularReport: true, weightSeconds: 0.2, correlatedMetrics: ['CreateProcess'] });
      const createProcess = document.metrics.find((m) => m.name === 'CreateProcess');
      createProcess.agents.push({ processId: 9100, busyCycles: 8, correlatedCycles: 8, weightSeconds: 0.2 });
    }
    fs.writeFileSync(path.join(fleet, endpoint, `${dayOf(day)}.json`), JSON.stringify(document, null, 2));
  }
}

// The export, given the fleet's root as docs/fleet.md advises, named relative to the scratch folder.
const exported = spawnSync(compareProgram, ['export', 'tables', 'fleet'], { cwd: scratch, encoding: 'utf8' });
check(exported.status === 0, `the export succeeds (${exported.status}: ${exported.stderr})`);
const rows = fs.readFileSync(path.join(scratch, 'tables', 'run_metrics.ndjson'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
check(rows.length === endpoints.length * DAYS * 14, `run_metrics: a row per run and metric (${rows.length})`);
const iterationsOf = (name) => {
  const count = base.metrics.find((m) => m.name === name).iterationsPerCycle;
  return `${count} ${count === 1 ? 'iteration' : 'iterations'} a cycle`;
};
let wrong = rows.find((row) => row.endpoint !== `fleet/${row.source.split('/')[0]}`
  || row.median_seconds_per_iteration !== expectedMedians.get(`${row.source}/${row.metric}`)
  || row.machine_class !== (smallClass.has(row.source.split('/')[0]) ? 'Small Example CPU' : base.machine.processorModel)
     + ` / ${base.machine.logicalProcessors} logical processors / Windows ${base.machine.windowsVersion}`
     + ` / ${base.machine.emulationLayer} / normal mode / ${iterationsOf(row.metric)}`);
check(wrong === undefined, `every run_metrics row has its endpoint, median and class: ${json(wrong)}`);

// metrics-compare history over each endpoint's folder, as docs/fleet.md's loop does.
fs.mkdirSync(path.join(scratch, 'history'));
for (const endpoint of endpoints) {
  const history = spawnSync(compareProgram, ['history', '--json', `fleet/${endpoint}`], { cwd: scratch, encoding: 'utf8' });
  check(history.status === 0 || history.status === 1, `history of ${endpoint}: status ${history.status} (${history.stderr})`);
  fs.writeFileSync(path.join(scratch, 'history', `${endpoint}.json`), history.stdout);
}

const { page, block } = fleetSql(docsPage);
const loop = page.match(/```sh\n(mkdir -p history\n[\s\S]*?)```/);
check(loop && loop[1].includes('metrics-compare history --json "$endpoint"'), 'docs/fleet.md shows the history loop');

process.chdir(path.join(scratch, 'tables'));
fs.symlinkSync(path.join(scratch, 'history'), 'history');
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
const query = async (sql) => (await connection.runAndReadAll(sql)).getRowObjectsJS();
await connection.run(block('Load'));
await connection.run(block('Change points'));

const large = endpoints.filter((e) => !smallClass.has(e));
const q5 = await query(block('Query 5'));
check(q5.length === 14 && q5.every((r) => number(r.endpoints) === large.length && number(r.runs) === large.length * DAYS),
      `query 5: a baseline per metric of the large class only (${q5.length} rows)`);
const memory = rows.filter((r) => r.metric === 'Memory' && large.includes(r.source.split('/')[0]))
  .map((r) => r.median_seconds_per_iteration).sort((a, b) => a - b);
const memoryMedian = (memory[memory.length / 2 - 1] + memory[memory.length / 2]) / 2;
const q5Memory = q5.find((r) => r.metric === 'Memory');
check(q5Memory && Math.abs(q5Memory.median_seconds - memoryMedian) <= 1e-15 * memoryMedian,
      `query 5: Memory's median of run medians ${q5Memory?.median_seconds} is ${memoryMedian}`);

const q6 = await query(block('Query 6'));
check(q6.length === large.length * DAYS * 14, `query 6: every run of the large class (${q6.length})`);
const slowest = q6.filter((r) => r.metric === 'Memory').sort((a, b) => b.percentile - a.percentile)[0];
check(slowest && slowest.percentile === 1 && slowest.median_seconds_per_iteration === memory[memory.length - 1],
      `query 6: the slowest Memory run is at percentile 1 (${json(slowest)})`);
const q6Row = q6.find((r) => r.metric === 'Memory' && r.median_seconds_per_iteration === memory[10]);
check(q6Row && Math.abs(q6Row.percentile - 10 / (memory.length - 1)) < 1e-12, `query 6: the 11th fastest Memory run at 10/(n-1)`);

const q7 = await query(block('Query 7'));
check(q7.length === 1 && q7[0].endpoint === 'fleet/endpoint-02' && q7[0].metric === 'Memory' && number(q7[0].recent_runs) === 5,
      `query 7: endpoint-02's Memory and nothing else (${json(q7)})`);

const changes = await query('SELECT * FROM change_points');
for (const endpoint of sensorEndpoints) {
  const found = changes.find((c) => c.endpoint === `fleet/${endpoint}` && c.metric === 'CreateProcess');
  // Within one run of the arrival: the search places a step to a run, not more finely.
  const near = [ARRIVAL - 1, ARRIVAL, ARRIVAL + 1].map((day) => `fleet/${endpoint}/${dayOf(day)}.json`);
  check(found && near.includes(found.first_source_after) && found.verdict === 'slower'
        && found.appeared.length === 1 && found.appeared[0].image === SENSOR && json(found.appeared[0].versions) === '["2.0.0.0"]',
        `the change point of ${endpoint}: CreateProcess slower from day ${ARRIVAL + 1} (within a run), the sensor appeared (${json(found)})`);
}
const memoryChange = changes.find((c) => c.endpoint === 'fleet/endpoint-02' && c.metric === 'Memory');
check(memoryChange && memoryChange.first_source_after === `fleet/endpoint-02/${dayOf(SLOW_FROM)}.json` && memoryChange.change > 1.5,
      `endpoint-02's Memory from day ${SLOW_FROM + 1} (${json(memoryChange)})`);
// The steps planted and nothing else: 4 sensor arrivals and endpoint-02's Memory. The fleet's runs are
// drawn from a fixed seed, so a false change here would be one every run of this test finds.
const planted = (c) => (c.metric === 'CreateProcess' && sensorEndpoints.has(c.endpoint.replace('fleet/', '')))
  || (c.metric === 'Memory' && c.endpoint === 'fleet/endpoint-02');
check(changes.length === sensorEndpoints.size + 1 && changes.every(planted),
      `change points over the fleet: the ${sensorEndpoints.size + 1} planted and no other (${changes.length}: `
      + `${changes.map((c) => `${c.endpoint} ${c.metric}`).join(', ')})`);

const q8 = await query(block('Query 8'));
check(q8.length === changes.length && q8[0].verdict === 'slower', `query 8: every change point, slower first (${q8.length})`);

const q9 = (await query(block('Query 9'))).filter((r) => r.metric === 'CreateProcess');
check(q9[0] && q9[0].image === SENSOR.toLowerCase() && q9[0].file_version === '2.0.0.0' && number(q9[0].endpoints) === 4
      && number(q9[0].rank) === 1 && q9[0].median_ratio > 1.4 && q9[0].median_ratio < 1.8,
      `query 9: the sensor 2.0.0.0 first for CreateProcess, on 4 endpoints, near 1.6 (${json(q9[0])})`);

const q10 = (await query(block('Query 10'))).filter((r) => r.metric === 'CreateProcess');
check(q10[0] && q10[0].image === SENSOR.toLowerCase() && q10[0].file_version === '2.0.0.0' && number(q10[0].changes) === 4
      && number(q10[0].endpoints) === 4 && number(q10[0].rank) === 1,
      `query 10: the sensor 2.0.0.0 first for CreateProcess, 4 changes on 4 endpoints (${json(q10[0])})`);

// A fleet that mixes what a time means: 10 endpoints of one machine, 5 native and 5 under Wine, each
// run 4 days, the last 2 with -det (whose operations take 3 times as long here). Query 5 and 6 must
// judge each run among its own four kinds, never against the others: a baseline for each of the 4
// classes, each of its 5 endpoints' 10 runs, and percentiles within each.
const mixed = path.join(scratch, 'mixed');
fs.mkdirSync(mixed);
const kinds = new Map();  // source -> 'native normal' and so on
for (let e = 0; e < 10; ++e) {
  const endpoint = `endpoint-${String(e + 1).padStart(2, '0')}`;
  fs.mkdirSync(path.join(mixed, 'fleet', endpoint), { recursive: true });
  for (let day = 0; day < 4; ++day) {
    const document = structuredClone(base);
    document.run.start = `${dayOf(day)}T06:00:00.000Z`;
    const native = e < 5;
    const detection = day >= 2;
    if (native) document.machine.emulationLayer = null;
    document.run.detectionMode = detection;
    for (const metric of document.metrics) {
      const scale = spread(0.05) * (detection ? 3 : 1);
      metric.cycleSeconds = metric.cycleSeconds.map((s) => (s === null ? null : s * scale));
    }
    fs.writeFileSync(path.join(mixed, 'fleet', endpoint, `${dayOf(day)}.json`), JSON.stringify(document));
    kinds.set(`${endpoint}/${dayOf(day)}.json`, `${native ? 'native' : 'wine'} ${detection ? 'det' : 'normal'}`);
  }
}
const mixedExport = spawnSync(compareProgram, ['export', 'tables', 'fleet'], { cwd: mixed, encoding: 'utf8' });
check(mixedExport.status === 0, `the mixed fleet's export succeeds (${mixedExport.status}: ${mixedExport.stderr})`);
process.chdir(path.join(mixed, 'tables'));
const mixedConnection = await (await DuckDBInstance.create(':memory:')).connect();
const mixedQuery = async (sql) => (await mixedConnection.runAndReadAll(sql)).getRowObjectsJS();
await mixedConnection.run(block('Load'));
const mixedClasses = await mixedQuery('SELECT DISTINCT machine_class FROM run_metrics WHERE metric = \'Memory\' ORDER BY 1');
const expectedClasses = ['native', base.machine.emulationLayer].flatMap((layer) => ['detection', 'normal'].map((mode) =>
  `${base.machine.processorModel} / ${base.machine.logicalProcessors} logical processors / Windows ${base.machine.windowsVersion}`
  + ` / ${layer} / ${mode} mode / ${iterationsOf('Memory')}`)).sort();
check(json(mixedClasses.map((r) => r.machine_class)) === json(expectedClasses),
      `the mixed fleet: a class per layer and mode (${json(mixedClasses)})`);
const mixedQ5 = await mixedQuery(block('Query 5'));
check(mixedQ5.length === 4 * 14 && mixedQ5.every((r) => number(r.endpoints) === 5 && number(r.runs) === 10),
      `query 5 on the mixed fleet: a baseline per class and metric, each of 5 endpoints' 10 runs (${mixedQ5.length} rows)`);
const mixedQ6 = await mixedQuery(block('Query 6'));
const kindsOfClass = new Map();
for (const row of mixedQ6) {
  const key = `${row.machine_class}|${row.metric}`;
  if (!kindsOfClass.has(key)) kindsOfClass.set(key, new Set());
  kindsOfClass.get(key).add(kinds.get(row.source));
}
check(mixedQ6.length === 40 * 14 && [...kindsOfClass.values()].every((set) => set.size === 1) && kindsOfClass.size === 4 * 14,
      `query 6 on the mixed fleet: every run ranked among runs of its own layer and mode only (${mixedQ6.length} rows)`);
const slowestPerClass = mixedQ6.filter((r) => r.metric === 'Memory' && r.percentile === 1);
check(slowestPerClass.length === 4, `query 6 on the mixed fleet: one slowest Memory run in each class (${slowestPerClass.length})`);

console.log(failed === 0 ? 'every check passed' : `${failed} checks failed`);
process.exit(failed === 0 ? 0 : 1);
