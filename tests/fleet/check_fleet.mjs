// The fleet tables in a real engine: builds a synthetic fleet from a real detailed report, exports it
// with metrics-compare, and runs the SQL of docs/fleet.md exactly as the page prints it in DuckDB
// (@duckdb/node-api, pinned in npm/package-lock.json). Checks:
//  - every row has the page's columns, in its order; its Spark schemas and column tables say the same;
//  - the row counts equal the documents' cycles, and the sum of seconds the documents' (1e-9 relative);
//  - query 1's medians equal those of metrics-compare's one-side summary of each day (--unit cycles);
//  - query 2 puts the planted slow processor model first for every metric;
//  - query 3 ranks the planted agent version first for CreateProcess;
//  - query 4's Parquet files read back with the same row counts and seconds;
//  - the bad documents are named with their messages, leave no row, and make the exit status 2.
// Prints the bytes per document of each table (NDJSON and Parquet), which docs/fleet.md quotes.
//
//   node check_fleet.mjs METRICS_COMPARE DOCS_FLEET_MD FIXTURES_DIR NPM_DIR SCRATCH_DIR
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { fleetCheckArguments, fleetSql, seededRandom } from './fleet_setup.mjs';

const { compareProgram, docsPage, fixtures, scratch, DuckDBInstance } = fleetCheckArguments('check_fleet.mjs');

let passed = 0;
let failed = 0;
function check(condition, what) {
  if (condition) {
    passed += 1;
  } else {
    failed += 1;
    console.error(`FAILED: ${what}`);
  }
}
const relativelyEqual = (a, b, tolerance) => Math.abs(a - b) <= tolerance * Math.max(Math.abs(a), Math.abs(b));

// --- the synthetic fleet -------------------------------------------------------------------------

const { random, spread } = seededRandom(21);  // the same fleet on every run

const ENDPOINTS = 200;
const DAYS = ['2026-12-01', '2026-12-02', '2026-12-03', '2026-12-04', '2026-12-05'];
const SENSOR = 'C:\\Program Files\\Example Vendor\\Sensor\\sensor.exe';
const PLANTED_VERSION = '4.2.0.0';  // on half the endpoints, with CreateProcess 30 % slower
const OTHER_VERSION = '4.1.0.0';    // the same image on the other half
const BACKUP = 'C:\\Program Files\\Example Backup\\backup.exe';  // busy in a random half of the runs
const SLOW_MODEL = 'Example CPU S @ 1.60GHz';  // a quarter of the endpoints, every metric 20 % slower
const FAST_MODEL = 'Example CPU @ 3.00GHz';

const template = JSON.parse(fs.readFileSync(path.join(fixtures, 'default-run-c10.json'), 'utf8'));
const versionOne = JSON.parse(fs.readFileSync(path.join(fixtures, 'version1-memory.json'), 'utf8'));

function addAgent(document, processId, image, version, correlatedWith) {
  document.agents.push({
    processId, startTime: '2026-11-30T08:00:00.000Z', image, imageMissing: null, fileVersion: version,
    versionMissing: null, identity: 'running', ownerKind: 'system', thisProgram: false, inTabularReport: false,
    weightSeconds: 0, correlatedMetrics: [],
  });
  for (const metric of document.metrics) {
    const cycles = correlatedWith[metric.name];
    if (!cycles) continue;
    metric.agents.push({ processId, busyCycles: cycles, correlatedCycles: cycles, weightSeconds: 0.01 * cycles });
    metric.agents.sort((a, b) => a.processId - b.processId);
  }
  document.agents.sort((a, b) => a.processId - b.processId);
}

function endpointDocument(endpoint, day) {
  const document = structuredClone(template);
  const planted = endpoint < ENDPOINTS / 2;
  const slowModel = endpoint % 4 === 3;
  const second = String(Math.floor(random() * 60)).padStart(2, '0');
  document.run.start = `${day}T0${endpoint % 10}:${second}:17.${String(endpoint % 1000).padStart(3, '0')}Z`;
  document.machine.windowsVersion = endpoint % 2 === 0 ? '10.0.19045' : '10.0.22631';
  document.machine.processorModel = slowModel ? SLOW_MODEL : FAST_MODEL;
  document.run.wallSeconds *= spread(0.1);
  const machine = spread(0.1) * (slowModel ? 1.2 : 1);
  for (const metric of document.metrics) {
    const factor = machine * (planted && metric.name === 'CreateProcess' ? 1.3 : 1);
    metric.cycleSeconds = metric.cycleSeconds.map((seconds) => seconds * factor * spread(0.05));
  }
  // The report's own agents as another machine would have them: their own process ids, start times,
  // busy cycles and weights (so that the tables' sizes, Parquet's above all, are not those of copies).
  const renamed = new Map(document.agents.map((agent) => [agent.processId, 4 * (25 + Math.floor(random() * 5000))]));
  for (const agent of document.agents) {
    agent.processId = renamed.get(agent.processId);
    agent.startTime = `${day}T00:${String(Math.floor(random() * 60)).padStart(2, '0')}:0${Math.floor(random() * 10)}.${String(Math.floor(random() * 1000)).padStart(3, '0')}Z`;
  }
  for (const metric of document.metrics) {
    for (const busy of metric.agents) {
      busy.processId = renamed.get(busy.processId);
      busy.busyCycles = 1 + Math.floor(random() * 10);
      busy.correlatedCycles = 1 + Math.floor(random() * busy.busyCycles);
      busy.weightSeconds = Math.round(busy.correlatedCycles * (1 + random() * 9)) / 100;
    }
    metric.agents.sort((a, b) => a.processId - b.processId);
  }
  document.agents.sort((a, b) => a.processId - b.processId);
  addAgent(document, 4100 + endpoint, SENSOR, planted ? PLANTED_VERSION : OTHER_VERSION,
           { CreateProcess: 6 + Math.floor(random() * 5), Memory: 2 });
  if (random() < 0.5) addAgent(document, 5100 + endpoint, BACKUP, '1.0.0.0', { CreateProcess: 3, CreateFile: 1 });
  return document;
}

fs.rmSync(scratch, { recursive: true, force: true });
const fleet = path.join(scratch, 'fleet');
const documents = [];  // { source, document (null for a bad one), day }
function writeDocument(source, text, document, day) {
  fs.mkdirSync(path.dirname(path.join(fleet, source)), { recursive: true });
  fs.writeFileSync(path.join(fleet, source), text);
  documents.push({ source, document, day });
}
for (let endpoint = 0; endpoint < ENDPOINTS; endpoint += 1) {
  for (const day of DAYS) {
    const document = endpointDocument(endpoint, day);
    writeDocument(`endpoint-${String(endpoint).padStart(3, '0')}/${day}.json`, JSON.stringify(document, null, 2), document, day);
  }
}
// A cycle whose time was not a finite number (null in the document and in the tables), and one that
// timed nothing (zero): both left out of the medians, by both engines.
documents[17].document.metrics[7].cycleSeconds[3] = null;
documents[17].document.metrics[2].cycleSeconds[5] = 0;
fs.writeFileSync(path.join(fleet, documents[17].source), JSON.stringify(documents[17].document, null, 2));
// Version-1 documents of an endpoint that still runs an older program.
for (const day of DAYS) {
  const document = structuredClone(versionOne);
  document.run.start = `${day}T12:00:00.000Z`;
  writeDocument(`endpoint-legacy/${day}.json`, JSON.stringify(document, null, 2), document, day);
}
// Three bad documents, each named with what is wrong, none of their rows written: a truncated upload;
// one the reader rejects only at its last metric; one whose agent's start time is no time, found
// while the document's agent rows are made, after its run and first cycles rows.
const bad = [
  { source: 'endpoint-013/2026-12-03.json', message: ': not JSON (parse error' },
  { source: 'endpoint-042/2026-12-04.json', message: ': metric UDPSend has no cycles (at /metrics/13/cycleSeconds)' },
  { source: 'endpoint-077/2026-12-02.json',
    message: ': expected a time in UTC such as 2026-12-13T03:53:48.594Z (at /agents/0/startTime)' },
];
for (const { source } of bad) {
  const entry = documents.find((d) => d.source === source);
  const document = entry.document;
  entry.document = null;
  let text;
  if (source.includes('013')) {
    const whole = JSON.stringify(document, null, 2);
    text = whole.slice(0, whole.length / 2);
  } else if (source.includes('042')) {
    document.metrics[13].cycleSeconds = [];
    text = JSON.stringify(document, null, 2);
  } else {
    document.agents[0].startTime = 'yesterday';
    text = JSON.stringify(document, null, 2);
  }
  fs.writeFileSync(path.join(fleet, source), text);
}
const good = documents.filter((d) => d.document !== null);

// --- the export ------------------------------------------------------------------------------------

const tables = path.join(scratch, 'tables');
const started = process.hrtime.bigint();
const exported = spawnSync(compareProgram, ['export', tables, fleet], { encoding: 'utf8' });
const exportSeconds = Number(process.hrtime.bigint() - started) / 1e9;
check(exported.status === 2, `the export's exit status is 2 with bad documents skipped (got ${exported.status}: ${exported.stderr})`);
for (const { source, message } of bad) {
  check(exported.stderr.includes(`metrics-compare: ${path.join(fleet, source)}${message}`),
        `${source} is named with "${message}"`);
}
check(exported.stderr.trim().split('\n').length === bad.length, `one message per bad document:\n${exported.stderr}`);

let cycleCount = 0;
let agentCount = 0;
let secondsSum = 0;
let runMetricCount = 0;  // a run's metrics with a time above zero
for (const { document } of good) {
  for (const metric of document.metrics) {
    runMetricCount += metric.cycleSeconds.some((seconds) => seconds > 0) ? 1 : 0;
    cycleCount += metric.cycleSeconds.length;
    agentCount += metric.agents.length;
    for (const seconds of metric.cycleSeconds) secondsSum += seconds ?? 0;
  }
}
const closing = `metrics-compare: export: ${documents.length} documents read, ${good.length} exported, ${bad.length} skipped; `
  + `rows written: ${good.length} runs, ${cycleCount} cycles, ${agentCount} agents, ${runMetricCount} run metrics (in ${tables})\n`;
check(exported.stdout === closing, `the closing line counts documents and rows:\n  got      ${exported.stdout}  expected ${closing}`);
check(fs.readdirSync(tables).sort().join(' ') === 'agents.ndjson cycles.ndjson run_metrics.ndjson runs.ndjson',
      `the folder holds the four tables and no temporary file: ${fs.readdirSync(tables).join(' ')}`);

// --- the page --------------------------------------------------------------------------------------

const { page, block } = fleetSql(docsPage);
const load = block('Load');
const queries = [1, 2, 3, 4].map((n) => block(`Query ${n}`));
check(/correlation/i.test(queries[2]), 'query 3 says that it is correlation');

// The column lists of read_json, of the Spark schemas and of the column tables, per table.
const tableNames = ['runs', 'cycles', 'agents', 'run_metrics'];
const duckColumns = {};
for (const table of tableNames) {
  const list = load.match(new RegExp(`read_json\\('${table}\\.ndjson'[^{]*\\{([^}]*)\\}`));
  duckColumns[table] = [...list[1].matchAll(/(\w+): '([^']+)'/g)].map((m) => [m[1], m[2]]);
}
const sparkType = { VARCHAR: 'STRING', DATE: 'DATE', BIGINT: 'BIGINT', DOUBLE: 'DOUBLE', BOOLEAN: 'BOOLEAN',
  TIMESTAMP: 'TIMESTAMP', 'VARCHAR[]': 'ARRAY<STRING>' };
for (const table of tableNames) {
  const names = duckColumns[table].map(([name]) => name);
  const spark = page.match(new RegExp(`${table}_schema = "([^"]*)"`))[1];
  const expectedSpark = duckColumns[table].map(([name, type]) => `${name} ${sparkType[type]}`).join(', ');
  check(spark === expectedSpark, `the Spark schema of ${table} is the DuckDB column list's:\n  ${spark}\n  ${expectedSpark}`);
  const section = page.split(`\n### ${table}\n`)[1].split('\n### ')[0];
  const documented = [...section.matchAll(/^\| `(\w+)` \| ([^ |]+) \|/gm)].map((m) => [m[1], m[2]]);
  check(JSON.stringify(documented) === JSON.stringify(duckColumns[table]),
        `the column table of ${table} lists read_json's columns and types`);
  // Every row: exactly these members, in this order, each null or of its column's JSON type.
  const isOfType = {
    VARCHAR: (v) => typeof v === 'string', DATE: (v) => /^\d{4}-\d\d-\d\d$/.test(v),
    TIMESTAMP: (v) => /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/.test(v), DOUBLE: (v) => typeof v === 'number',
    BIGINT: (v) => Number.isInteger(v), BOOLEAN: (v) => typeof v === 'boolean',
    'VARCHAR[]': (v) => Array.isArray(v) && v.every((x) => typeof x === 'string'),
  };
  const lines = fs.readFileSync(path.join(tables, `${table}.ndjson`), 'utf8').split('\n');
  check(lines.pop() === '', `${table}.ndjson ends with a newline`);
  let wrong = null;
  for (const line of lines) {
    const row = JSON.parse(line);
    if (JSON.stringify(Object.keys(row)) !== JSON.stringify(names)) wrong = `members ${Object.keys(row).join(',')}`;
    for (const [name, type] of duckColumns[table]) {
      if (row[name] !== null && !isOfType[type](row[name])) wrong = `${name} = ${JSON.stringify(row[name])} is no ${type}`;
    }
    if (wrong) break;
  }
  check(wrong === null, `every row of ${table} has read_json's columns, in order, of their types: ${wrong}`);
}

// --- DuckDB ----------------------------------------------------------------------------------------

process.chdir(tables);  // the page's SQL names the files as the export wrote them, in its folder
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
const rows = async (sql) => (await connection.runAndReadAll(sql)).getRowObjectsJS();
const number = (value) => (typeof value === 'bigint' ? Number(value) : value);

await connection.run(load);
const counted = {};
for (const table of tableNames) counted[table] = number((await rows(`SELECT count(*) AS n FROM ${table}`))[0].n);
check(counted.runs === good.length, `runs: ${counted.runs} rows, one per exported document (${good.length})`);
check(counted.cycles === cycleCount, `cycles: ${counted.cycles} rows, the documents' cycles (${cycleCount})`);
check(counted.agents === agentCount, `agents: ${counted.agents} rows, the documents' busy agents per metric (${agentCount})`);
check(counted.run_metrics === runMetricCount, `run_metrics: ${counted.run_metrics} rows, the documents' metrics with a time (${runMetricCount})`);
const summed = number((await rows('SELECT sum(seconds) AS s FROM cycles'))[0].s);
check(relativelyEqual(summed, secondsSum, 1e-9), `the sum of seconds ${summed} is the documents' ${secondsSum} to 1e-9`);
for (const { source } of bad) {
  const left = await rows(`SELECT (SELECT count(*) FROM runs WHERE source = '${source}') + (SELECT count(*) FROM cycles WHERE source = '${source}')
                           + (SELECT count(*) FROM agents WHERE source = '${source}') AS n`);
  check(number(left[0].n) === 0, `no row of the bad document ${source}`);
}
const legacy = await rows(`SELECT count(*) AS n FROM runs WHERE format_version = 1 AND guard_wait_seconds IS NULL
                           AND processor_model IS NULL AND emulated IS NULL`);
check(number(legacy[0].n) === DAYS.length, 'version-1 documents export with nulls where they carry nothing');

// Query 1 against metrics-compare's one-side summary of each day's exported documents.
const trend = await rows(queries[0]);
check(trend.length > 0, 'query 1 gives rows');
let agreeing = 0;
for (const day of DAYS) {
  const dayFolder = path.join(scratch, 'by-day', day);
  fs.mkdirSync(dayFolder, { recursive: true });
  for (const { source } of good.filter((d) => d.day === day)) {
    // Copied, not linked: a folder's walk passes over links.
    fs.copyFileSync(path.join(fleet, source), path.join(dayFolder, source.replace('/', '_')));
  }
  const summary = spawnSync(compareProgram, ['--json', '--unit', 'cycles', dayFolder], { encoding: 'utf8', maxBuffer: 1 << 28 });
  check(summary.status === 0, `metrics-compare summarises ${day} (status ${summary.status}: ${summary.stderr})`);
  for (const metric of JSON.parse(summary.stdout).metrics) {
    const row = trend.find((r) => r.metric === metric.name && r.day.toISOString().slice(0, 10) === day);
    const same = row && relativelyEqual(row.median_seconds, metric.baseline.medianSeconds, 1e-12)
      && number(row.cycles) === metric.baseline.cycles;
    check(same, `query 1's median of ${metric.name} on ${day} (${row?.median_seconds}, ${row?.cycles} cycles) is `
      + `metrics-compare's (${metric.baseline.medianSeconds}, ${metric.baseline.cycles} cycles)`);
    agreeing += same ? 1 : 0;
  }
}
check(agreeing === trend.length, `every row of query 1 (${trend.length}) agrees with metrics-compare (${agreeing})`);

// Query 2: the slow processor model first among the models, for every metric.
const byModel = (await rows(queries[1])).filter((r) => r.grouped_by === 'processor_model');
const metrics = [...new Set(byModel.map((r) => r.metric))];
check(metrics.length === 14, `query 2 covers the 14 metrics (${metrics.length})`);
for (const metric of metrics) {
  const first = byModel.filter((r) => r.metric === metric && r.value !== '(not reported)')
    .sort((a, b) => b.against_fleet - a.against_fleet)[0];
  check(first.value === SLOW_MODEL, `query 2: ${SLOW_MODEL} is the slowest model in ${metric} (${first.value})`);
}

// Query 3: the planted version first for CreateProcess, the same image's other version not.
const suspects = (await rows(queries[2])).filter((r) => r.metric === 'CreateProcess');
const top = suspects[0];
check(top && top.image === SENSOR.toLowerCase() && top.file_version === PLANTED_VERSION && number(top.rank) === 1,
      `query 3 ranks ${PLANTED_VERSION} of the sensor first for CreateProcess: ${JSON.stringify(top, (k, v) => (typeof v === 'bigint' ? Number(v) : v))}`);
check(top && top.ratio > 1.2 && top.ratio < 1.4, `its ratio is near the planted 1.3 (${top?.ratio})`);
const other = suspects.find((r) => r.file_version === OTHER_VERSION);
check(other && other.ratio < 1, `the other version goes with the faster runs (${other?.ratio})`);
console.log(`query 3, CreateProcess: ${suspects.map((r) => `${path.win32.basename(r.image)} ${r.file_version} `
  + `${r.ratio.toFixed(3)} (${r.runs_with} runs with, ${r.runs_without} without)`).join('; ')}`);

// Query 4: Parquet by day, read back.
await connection.run(queries[3]);
for (const table of tableNames) {
  const folders = fs.readdirSync(`${table}_by_day`).sort();
  check(JSON.stringify(folders) === JSON.stringify(DAYS.map((d) => `day=${d}`)), `${table}_by_day has one folder per day: ${folders}`);
  const back = await rows(`SELECT count(*) AS n FROM read_parquet('${table}_by_day/*/*.parquet', hive_partitioning = true)`);
  check(number(back[0].n) === counted[table], `${table}_by_day reads back ${number(back[0].n)} rows (${counted[table]})`);
}
const parquetSum = await rows(`SELECT sum(seconds) AS s, count(DISTINCT day) AS days
                               FROM read_parquet('cycles_by_day/*/*.parquet', hive_partitioning = true)`);
check(relativelyEqual(parquetSum[0].s, summed, 1e-12) && number(parquetSum[0].days) === DAYS.length, 'the Parquet cycles hold the same seconds and days');

// --- the figures docs/fleet.md quotes ---------------------------------------------------------------

const folderBytes = (folder) => fs.readdirSync(folder, { recursive: true })
  .map((name) => fs.statSync(path.join(folder, name))).filter((s) => s.isFile()).reduce((sum, s) => sum + s.size, 0);
const inputBytes = good.reduce((sum, d) => sum + fs.statSync(path.join(fleet, d.source)).size, 0);
const perDocument = (bytes) => bytes / good.length;
const year = (bytes) => (perDocument(bytes) * 100000 * 365 / 1e12).toFixed(2);
let ndjsonAll = 0;
let parquetAll = 0;
console.log(`bytes per document over ${good.length} documents (input: ${Math.round(perDocument(inputBytes))} B of JSON each):`);
for (const table of tableNames) {
  const ndjson = fs.statSync(`${table}.ndjson`).size;
  const parquet = folderBytes(`${table}_by_day`);
  ndjsonAll += ndjson;
  parquetAll += parquet;
  console.log(`  ${table.padEnd(7)} NDJSON ${Math.round(perDocument(ndjson))} B, Parquet ${Math.round(perDocument(parquet))} B`);
}
console.log(`  all     NDJSON ${Math.round(perDocument(ndjsonAll))} B, Parquet ${Math.round(perDocument(parquetAll))} B; `
  + `100,000 endpoints for a year: ${year(ndjsonAll)} TB NDJSON, ${year(parquetAll)} TB Parquet`);
console.log(`  per row: cycles ${Math.round(fs.statSync('cycles.ndjson').size / counted.cycles)} B, `
  + `agents ${Math.round(fs.statSync('agents.ndjson').size / counted.agents)} B (NDJSON)`);
console.log(exported.stdout.trim());
console.log(`export of ${documents.length} documents by this build of metrics-compare: ${exportSeconds.toFixed(2)} s`);

connection.closeSync?.();
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
